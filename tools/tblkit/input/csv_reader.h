// Reading CSV (RFC 4180) with libcsv: rows of fields, each row with the
// line it starts on, for error messages.  Spaces are part of the fields; a
// UTF-8 byte-order mark at the start is skipped; empty lines are skipped.
#ifndef TBLKIT_CSV_READER_H
#define TBLKIT_CSV_READER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tool {

struct CsvRow {
  int64_t line = 0;  // 1-based line the row starts on
  std::vector<std::string> fields;
};

// Calls `onRow` for every row of the file in order.  Throws ToolError naming
// the file (as `name`) and line for a file that cannot be read or is not
// well-formed CSV (a stray quote, a quoted field never closed).
void ReadCsv(const std::string& path, const std::string& name, const std::function<void(const CsvRow&)>& onRow);

}  // namespace tool

#endif  // TBLKIT_CSV_READER_H
