// Header write-back.  Runs under an exclusive lock of the header bytes, which
// never overlaps the record and table locks (those lie at DBF_LOCK_BASE and
// above), so it works while any process holds a record or table lock.
#include "os/coding.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "table/dbf_header.h"
#include "table/read_ahead.h"
#include "table/table_internal.h"

namespace tblkit {

int16_t DbfWriteHeader(DbfTable* table) {
  const int64_t lockLength = table->headerLength > 0 ? table->headerLength : kDbfHeaderSize;
  if (OsLock(table->tableFile, 0, lockLength, DBF_LOCK_TIMEOUT) != kOsOk) return 1;
  unsigned char raw[kDbfHeaderSize];
  bool ok = OsReadAt(table->tableFile, 0, raw, kDbfHeaderSize);
  if (ok) {
    raw[1] = table->updateYear;
    raw[2] = table->updateMonth;
    raw[3] = table->updateDay;
    // Another process may have appended more: the larger count is kept.
    if (table->recordCount > GetI32(raw + 4)) PutI32(raw + 4, table->recordCount);
    DbfForgetReadAhead(table);
    ok = OsWriteAt(table->tableFile, 0, raw, kDbfHeaderSize);
  }
  OsUnlock(table->tableFile, 0, lockLength);
  return ok ? 0 : 1;
}

}  // namespace tblkit
