// Record navigation.
//
// Invariants: currentRecord is always a record number of the table (1 when
// it is empty); after every successful move the record buffer holds the
// record just read, or blanks after a move past the end (DBF_EOF).  A move
// that fails before reading leaves currentRecord and the buffer as they were.
// With a controlling index the first, last and relative moves are the
// index's; a move by number also brings the index to the record's entry.
//
// A record number beyond the count of a table others may write is refused
// only after the header's count was read again (DbfRecordCountGrew):
// another process may have appended the record since the open read it.
#include <cstring>

#include "index/ndx_order.h"
#include "os/os_file.h"
#include "table/dbf_header.h"
#include "table/read_ahead.h"
#include "table/table_internal.h"
#include "table/table_state.h"

namespace tblkit {
namespace {

bool HasControllingIndex(const DbfTable* table) { return table->controllingIndex >= 0; }

// Moves to record n without touching any index.  Bytes a short read leaves
// out become blanks, so the buffer never mixes this record with the one read
// before; *readOk tells whether the record was read whole.  Returns n, or -1
// (nothing changed).
int32_t MoveTo(DbfTable* table, int32_t record, bool* readOk) {
  if (record < 1) return -1;
  if (record > table->recordCount && (!DbfRecordCountGrew(table) || record > table->recordCount)) {
    return -1;
  }
  const uint32_t length = static_cast<uint32_t>(table->recordLength);
  const RecordRead r = DbfReadRecordBytes(table, DbfRecordOffset(table, record), table->recordBuffer, length);
  if (!r.positioned) return -1;
  table->currentRecord = record;
  *readOk = r.whole;
  if (!r.whole) std::memset(table->recordBuffer + r.count, ' ', length - r.count);
  StateOf(table)->bufferHoldsNoRecord = !r.whole;
  return record;
}

int32_t GoAndFollow(DbfTable* table, int32_t record, bool* readOk) {
  if (MoveTo(table, record, readOk) < 0) return -1;
  if (HasControllingIndex(table)) NdxFollowRecord(table, record);
  return record;
}

}  // namespace

int16_t DbfReadCurrent(DbfTable* table, char* buffer) {
  const uint32_t length = static_cast<uint32_t>(table->recordLength);
  uint32_t count = 0;
  if (OsRead(table->tableFile, buffer, length, &count) != kOsOk || count != length) return 1;
  return 0;
}

bool DbfBufferHoldsNoRecord(const DbfTable* table) { return StateOf(table)->bufferHoldsNoRecord; }

int32_t DbfGoDirect(DbfTable* table, int32_t record) {
  bool readOk;
  return MoveTo(table, record, &readOk);
}

}  // namespace tblkit

using namespace tblkit;

extern "C" int32_t DbfGo(DbfTable* table, int32_t record) {
  bool readOk;
  return GoAndFollow(table, record, &readOk);
}

extern "C" int16_t DbfTop(DbfTable* table) {
  if (HasControllingIndex(table)) return NdxTop(table);
  return DbfGo(table, 1) == 1 ? 0 : DBF_ERR_FAILED;
}

extern "C" int16_t DbfBottom(DbfTable* table) {
  if (HasControllingIndex(table)) return NdxBottom(table);
  return DbfGo(table, table->recordCount) > 0 ? 0 : DBF_ERR_FAILED;
}

extern "C" int16_t DbfSkip(DbfTable* table, int32_t count) {
  if (HasControllingIndex(table)) return NdxSkip(table, count);
  const int64_t target = static_cast<int64_t>(table->currentRecord) + count;
  if (target > table->recordCount && (!DbfRecordCountGrew(table) || target > table->recordCount)) {
    if (DbfBottom(table) != 0) return DBF_ERR_FAILED;
    std::memset(table->recordBuffer, ' ', static_cast<size_t>(table->recordLength));
    StateOf(table)->bufferHoldsNoRecord = true;
    return DBF_EOF;
  }
  if (target < 1) return DbfGo(table, 1) == 1 ? DBF_BOF : DBF_ERR_FAILED;
  return DbfGo(table, static_cast<int32_t>(target)) == target ? 0 : DBF_ERR_FAILED;
}

extern "C" int32_t DbfRecno(const DbfTable* table) { return table->currentRecord; }

extern "C" int32_t DbfReccount(const DbfTable* table) { return table->recordCount; }

extern "C" int16_t DbfReadRec(DbfTable* table, int32_t record, char* buffer) {
  bool readOk = false;
  if (GoAndFollow(table, record, &readOk) != record || !readOk) return DBF_ERR_FAILED;
  std::memcpy(buffer, table->recordBuffer, static_cast<size_t>(table->recordLength));
  return 0;
}
