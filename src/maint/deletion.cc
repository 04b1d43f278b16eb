// Deletion marks: byte 0 of every record, '*' for a record marked deleted,
// ' ' for one that is not (any other value counts as not marked).  Marking
// and recalling read the record under the record's lock, change only that
// byte and rewrite the record in place; no index is touched.
#include "table/dbf_header.h"
#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

// Returns 0, or -1 when the record cannot be positioned, read whole, locked
// or written.
// The record is read again once its lock is held: another process may have
// rewritten it, under that lock, while this one waited, and the rewrite
// must not be overwritten with the image read before.  When that second
// read fails, nothing is written and the record lock is released.
// After a failed write the buffer holds the new mark and the record lock
// stays held (lockState names the record).
int16_t SetMark(DbfTable* table, int32_t record, char mark) {
  if (record < 1 || DbfGo(table, record) != record) return DBF_ERR_FAILED;
  // A record not read whole would go back with blanks for what was not read.
  if (DbfBufferHoldsNoRecord(table)) return DBF_ERR_FAILED;
  if (DbfLock(table, record) != 0) return DBF_ERR_FAILED;
  if (DbfGoDirect(table, record) != record || DbfBufferHoldsNoRecord(table)) {
    DbfUnlock(table, record);
    return DBF_ERR_FAILED;
  }
  table->recordBuffer[0] = mark;
  if (DbfWriteCurrent(table) != 0) return DBF_ERR_FAILED;
  // Under a whole-table lock this refuses and the table lock stays.
  DbfUnlock(table, record);
  return 0;
}

}  // namespace
}  // namespace tblkit

extern "C" int16_t DbfDelete(DbfTable* table, int32_t record) {
  return tblkit::SetMark(table, record, tblkit::kDbfDeletedFlag);
}

extern "C" int16_t DbfRecall(DbfTable* table, int32_t record) {
  return tblkit::SetMark(table, record, tblkit::kDbfLiveFlag);
}

extern "C" int16_t DbfDeleted(const DbfTable* table) {
  return table->recordBuffer[0] == tblkit::kDbfDeletedFlag ? 1 : 0;
}
