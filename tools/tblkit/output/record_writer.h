// Writing records to standard output: as an aligned table, as CSV (RFC
// 4180: fields quoted where needed, quotes doubled, lines ended by CR LF) or
// as JSON lines (one object a record).
#ifndef TBLKIT_RECORD_WRITER_H
#define TBLKIT_RECORD_WRITER_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tool {

// One value, its text already UTF-8.
struct Cell {
  enum class Kind { kNull, kString, kNumber, kBool };
  Kind kind = Kind::kNull;
  std::string text;  // kString, kNumber
  bool truth = false;
};

struct Column {
  std::string name;
  size_t width = 0;          // aligned output: the column's width in characters
  bool alignRight = false;   // numbers and record numbers
};

class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  virtual void Begin(const std::vector<Column>& columns) = 0;
  virtual void Row(const std::vector<Cell>& cells) = 0;
  virtual void End() {}
};

std::unique_ptr<RecordWriter> MakeAlignedWriter(std::FILE* out);
std::unique_ptr<RecordWriter> MakeCsvWriter(std::FILE* out);
std::unique_ptr<RecordWriter> MakeJsonWriter(std::FILE* out);

// RFC 4180 quoting of one field.
std::string CsvField(const std::string& text);
// The same, appended to `out`.
void AppendCsvField(std::string& out, const std::string& text);

}  // namespace tool

#endif  // TBLKIT_RECORD_WRITER_H
