// An open table: owns the DbfTable from DbfOpen (or DbfCreate) and closes it.
// Every refusal of the library becomes a ToolError naming the file and the
// status in words.
#ifndef TBLKIT_TABLE_H
#define TBLKIT_TABLE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tblkit32.h"
#include "values/field_info.h"

namespace tool {

class Table {
 public:
  // Opens the table in `mode` (DBF_OPEN_SHARED, _EXCLUSIVE or _READONLY).
  Table(const std::string& path, int16_t mode);
  // Takes over a table DbfCreate or DbfOpen returned.
  Table(const std::string& path, DbfTable* created);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Takes the whole-table lock, so that writers that keep the locking rules
  // wait until the table is closed; throws when it is not granted.
  void LockWhole();
  // Closes the table; throws when the library reports a failed close.
  void Close();

  DbfTable* get() const { return table_; }
  const std::string& path() const { return path_; }
  const std::vector<FieldInfo>& fields() const { return fields_; }
  int32_t RecordCount() const { return DbfReccount(table_); }
  bool HasMemo() const;

  // Reads record n into the record buffer.
  void Go(int32_t record);
  bool Deleted() const { return DbfDeleted(table_) != 0; }
  std::string_view FieldBytes(const FieldInfo& field) const;
  // The memo text of a field of record n, whole (a text the library's read
  // would cut is read from the memo file itself); none for a blank field.
  std::optional<std::string> MemoText(const FieldInfo& field, int32_t record);

  // The field of that name (case ignored), or null.
  const FieldInfo* FindField(std::string_view name) const;

 private:
  // Closes the table and throws when its header counts 2^31 records or more.
  void RefuseCountBeyondReach();
  void LoadFields();

  std::string path_;
  DbfTable* table_ = nullptr;
  std::vector<FieldInfo> fields_;
};

}  // namespace tool

#endif  // TBLKIT_TABLE_H
