/*
 * Spares a table opened exclusive repeated questions to the system by keeping answers in its
 * state. DbfStoredHeader learns the record count, which DbfWriteAppendCount needs for its short
 * write. DbfFileLength and DbfWroteBytes maintain the length bound.
 */
#include "table/exclusive_file.h"

#include <algorithm>

#include "os/coding.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "table/read_ahead.h"
#include "table/table_internal.h"
#include "table/table_state.h"

namespace tblkit {

bool DbfOpenedExclusive(const DbfTable* table) { return table->openMode == DBF_OPEN_EXCLUSIVE; }

bool DbfStoredHeader(DbfTable* table, DbfHeader* stored) {
  ExclusiveFile& own = StateOf(table)->exclusive;
  const bool exclusive = DbfOpenedExclusive(table);
  // Version and date are not filled on this path, so a caller must not rely on them.
  if (exclusive && own.countKnown) {
    stored->headerLength = table->headerLength;
    stored->recordLength = table->recordLength;
    stored->recordCount = own.storedCount;
    return true;
  }
  unsigned char raw[kDbfHeaderSize];
  if (!OsReadAt(table->tableFile, 0, raw, kDbfHeaderSize)) return false;
  *stored = DecodeDbfHeader(raw);
  // Only a header that still describes the table's records is worth
  // knowing: the caller refuses any other.
  if (exclusive && stored->headerLength == table->headerLength && stored->recordLength == table->recordLength) {
    own.countKnown = true;
    own.storedCount = stored->recordCount;
  }
  return true;
}

int64_t DbfFileLength(DbfTable* table, int64_t wanted) {
  ExclusiveFile& own = StateOf(table)->exclusive;
  const bool exclusive = DbfOpenedExclusive(table);
  // The result may fall short of the real length: knowing 1000 bytes and asked for 900, this
  // returns 1000 even if the file holds 5000.
  if (exclusive && own.leastLength >= wanted) return own.leastLength;
  int64_t size = 0;
  if (OsFileSize(table->tableFile, &size) != kOsOk) return -1;
  if (exclusive) own.leastLength = size;
  return size;
}

void DbfWroteBytes(DbfTable* table, int64_t offset, uint32_t length) {
  ExclusiveFile& own = StateOf(table)->exclusive;
  // Writing 50 bytes at 1000 raises the bound to 1050; rewriting earlier bytes leaves it alone.
  own.leastLength = std::max(own.leastLength, offset + length);
}

int16_t DbfWriteAppendCount(DbfTable* table) {
  ExclusiveFile& own = StateOf(table)->exclusive;
  if (!DbfOpenedExclusive(table) || !own.countKnown) return DbfWriteHeader(table);
  if (table->recordCount <= own.storedCount) return 0;
  unsigned char bytes[7];
  bytes[0] = table->updateYear;
  bytes[1] = table->updateMonth;
  bytes[2] = table->updateDay;
  PutI32(bytes + 3, table->recordCount);
  DbfForgetReadAhead(table);
  if (!OsWriteAt(table->tableFile, 1, bytes, sizeof bytes)) return 1;
  // Updated only after the write succeeds, so a failed one leaves the old count and the next call
  // writes again.
  own.storedCount = table->recordCount;
  return 0;
}

}  // namespace tblkit
