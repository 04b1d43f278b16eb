// The records an import has built and checked, kept on disk until they are
// appended: the CSV is read and parsed once, and the appends read the
// records back whole.  A scratch file holds them, so memory stays the same
// whatever the number of rows.
//
// Each record: the image (the table's record length), one byte for
// BuiltRecord::escaped, a 16-bit count of memo texts, and per text the
// field's index in the table's fields (16 bits) and the text's length (32
// bits), then its bytes; numbers in this machine's byte order (the file
// lives as long as the import).
#ifndef TBLKIT_INPUT_RECORD_SPOOL_H
#define TBLKIT_INPUT_RECORD_SPOOL_H

#include <cstdio>
#include <memory>

#include "base/scratch_file.h"
#include "input/row_builder.h"
#include "library/table.h"

namespace tool {

class RecordSpool {
 public:
  // Throws ToolError when no scratch file can be made.
  explicit RecordSpool(const Table& table);
  ~RecordSpool();
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  // Throws ToolError when the scratch file cannot be written.
  void Add(const BuiltRecord& record);
  // Ends the adding; Next then gives the records from the first on.
  void Rewind();
  // The next record, or false after the last.  Throws ToolError when the
  // scratch file cannot be read.
  bool Next(BuiltRecord& record);

 private:
  void Write(const void* bytes, size_t length);
  bool Read(void* bytes, size_t length);

  const Table& table_;
  ScratchFile scratch_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace tool

#endif  // TBLKIT_INPUT_RECORD_SPOOL_H
