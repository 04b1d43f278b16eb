// The files and tables of one pack, shared by the pack's steps: building
// the new table (pack.cc) and swapping it in (pack_swap.cc).
#ifndef TBLKIT_MAINT_PACK_WORK_H
#define TBLKIT_MAINT_PACK_WORK_H

#include <cstdint>
#include <string>

#include "os/c_file.h"
#include "os/os_file.h"
#include "table/dbf_header.h"
#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {

// Closes a table; *result (when given) becomes 0, or -1 when the header
// write-back or a close failed.  A close the system refused keeps the
// record, and one more close releases it.
inline void CloseTable(DbfTable*& table, int16_t* result = nullptr) {
  if (table == nullptr) return;
  bool released = false;
  int16_t r = DbfCloseTable(table, &released);
  if (!released) {
    DbfCloseTable(table, &released);
    r = DBF_ERR_FAILED;
    if (!released) return;  // the record stays
  }
  if (result != nullptr) *result = r;
  table = nullptr;
}

inline bool HasMemo(const DbfTable* table) {
  return DbfHasMemoField(table->fields, table->fieldCount);
}

// Destruction closes the work tables, deletes every work file still named
// here (a name is cleared once a rename took the file away, so that a name
// another pack claimed since is never deleted), closes the old table and
// last releases the journal, whose lock kept every open from settling a
// pack that was still running.
class PackWork {
 public:
  ~PackWork() {
    CloseTable(structure_);
    CloseTable(packed_);
    DeleteIf(structureName_);
    DeleteIf(packedName_);
    DeleteIf(packedMemoName_);
    DeleteIf(journalWorkName_);
    if (denied_) {
      // Should closing a descriptor fail, the open left behind denies
      // nobody.
      OsAllowOthers(table_->tableFile);
      if (HasMemo(table_)) OsAllowOthers(table_->memoFile);
    }
    CloseTable(table_);
    // The lock goes with the descriptor whatever the close reports.
    if (journalOpen_) OsClose(journalHandle_);
  }

  DbfTable* table_ = nullptr;      // the table, opened by the pack
  DbfTable* structure_ = nullptr;  // the structure table
  DbfTable* packed_ = nullptr;     // the new table
  std::string structureName_, packedName_, packedMemoName_, journalWorkName_;
  unsigned packedNumber_ = 0;  // n of packedName_ "$$n.DBF"
  uint32_t journalHandle_ = 0;
  bool journalOpen_ = false;  // journalHandle_ holds the journal's lock
  bool denied_ = false;       // the open of table_ denies every other open

 private:
  static void DeleteIf(std::string& name) {
    if (!name.empty() && FileDelete(name.c_str()) == 0) name.clear();
  }
};

}  // namespace tblkit

#endif  // TBLKIT_MAINT_PACK_WORK_H
