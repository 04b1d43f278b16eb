// Reading CSV: rows of fields, each row with the line it starts on, for
// error messages.  The rules are RFC 4180's, read as Python's csv module and
// sqlite3's .import read them: fields are separated by commas and rows by CR
// LF, LF or CR; a field that starts with a double quote is quoted (it may
// hold commas and line ends, and "" stands for one quote); a quote inside an
// unquoted field (Carl "K") is part of its text.  Spaces are part of the
// fields; a UTF-8 byte-order mark at the start is skipped; empty lines are
// skipped.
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
// the file (as `name`), the line and the field, and saying what to do, for
// a file that cannot be read or is not CSV: a quoted field never closed, or
// text after the closing quote of a quoted field.
void ReadCsv(const std::string& path, const std::string& name,
             const std::function<void(const CsvRow&)>& onRow);

}  // namespace tool

#endif  // TBLKIT_CSV_READER_H
