// Record and table locks between processes.
//
// A table holds at most one lock of its own, named by lockState:
//   -1  nothing held
//    0  the whole table: bytes [DBF_LOCK_BASE, DBF_LOCK_BASE + 1,000,000,000)
//    n  record n: the one byte DBF_LOCK_BASE + n
// The whole-table region holds the byte of every record, so a whole-table
// lock and any record lock of another open exclude each other.  The regions
// lie far beyond any data and never overlap the header lock of the header
// write-back (bytes [0, headerLength)).  Every lock waits up to
// DBF_LOCK_TIMEOUT milliseconds for a conflicting lock to go away.
#include "os/os_error.h"
#include "os/os_file.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

constexpr int64_t kLockBase = DBF_LOCK_BASE;
constexpr int64_t kTableLockLength = 1000000000;

// The region of lock `n` (0 = the whole table).
void Region(int32_t n, int64_t* start, int64_t* length) {
  if (n == 0) {
    *start = kLockBase;
    *length = kTableLockLength;
  } else {
    *start = kLockBase + n;
    *length = 1;
  }
}

}  // namespace
}  // namespace tblkit

using namespace tblkit;

extern "C" int16_t DbfLock(DbfTable* table, int32_t record) {
  // The whole-table lock already covers any request.
  if (table->lockState == 0) return 0;
  if (record > table->recordCount || record < 0) return DBF_ERR_BAD_RECNO;
  if (table->lockState > 0 && DbfUnlock(table, table->lockState) == DBF_ERR_FAILED) {
    return DBF_ERR_LOCK_STATE;
  }
  int64_t start, length;
  Region(record, &start, &length);
  if (OsLock(table->tableFile, start, length, DBF_LOCK_TIMEOUT) != kOsOk) return DBF_ERR_FAILED;
  table->lockState = record;
  return 0;
}

extern "C" int16_t DbfUnlock(DbfTable* table, int32_t record) {
  if (table->lockState < 0) return 0;
  // A record unlock never ends the whole-table lock.
  if (record != 0 && table->lockState == 0) return DBF_ERR_LOCK_STATE;
  int64_t start, length;
  // The lock held is released, whatever record `record` names.
  Region(table->lockState, &start, &length);
  if (OsUnlock(table->tableFile, start, length) != kOsOk) return DBF_ERR_FAILED;
  table->lockState = -1;
  return 0;
}
