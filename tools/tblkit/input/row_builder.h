// The record a CSV row becomes: its header row names the fields (case
// ignored; "_deleted" for the deletion mark, "_recno" for record numbers,
// which are not stored: an append gives its own), each row gives their
// values.  Texts are taken as `list` writes them: \xNN is the byte NN.
#ifndef TBLKIT_ROW_BUILDER_H
#define TBLKIT_ROW_BUILDER_H

#include <string>
#include <utility>
#include <vector>

#include "base/text_codec.h"
#include "input/csv_reader.h"
#include "library/table.h"

namespace tool {

struct BuiltRecord {
  std::string image;  // the whole record, deletion byte first
  std::vector<std::pair<const FieldInfo*, std::string>> memos;  // texts to write, in the code page
  bool escaped = false;  // a text held \xNN escapes, stored as the bytes they name
};

class RowBuilder {
 public:
  // `csvName` names the CSV file in messages.  Throws ToolError naming it
  // and line 1 for an unknown, empty or repeated column name.
  RowBuilder(const Table& table, const std::string& csvName, const CsvRow& header);

  // Throws ToolError naming the file, the line and the field for a value
  // that does not fit its field, and for a row of the wrong length.
  void Build(const CsvRow& row, const Encoder& encode, BuiltRecord& record) const;

 private:
  const Table& table_;
  std::string csvName_;
  bool IsRecno(size_t column) const;

  std::vector<const FieldInfo*> columns_;  // null: the deletion mark or a record number
  std::vector<size_t> recno_;              // the columns of record numbers
  std::vector<std::string> names_;
};

}  // namespace tool

#endif  // TBLKIT_ROW_BUILDER_H
