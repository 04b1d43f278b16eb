// Writing and appending records.
//
// Appends take their position and count from the file's header, not from the
// table, so tables (in this or other processes) that append in turn neither
// overwrite nor lose each other's records; appending at the same moment must
// be serialized by the callers (the whole-table lock).  The record count is
// written back right after each append; the rest of the header at close.
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "os/os_error.h"
#include "os/os_file.h"
#include "table/dbf_header.h"
#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {

int16_t DbfWriteCurrent(DbfTable* table) {
  if (!OsWriteAt(table->tableFile, DbfRecordOffset(table, table->currentRecord), table->recordBuffer,
                 static_cast<uint32_t>(table->recordLength))) {
    return 1;
  }
  table->headerDirty = 1;
  return 0;
}

}  // namespace tblkit

using namespace tblkit;

// Adds a blank record after the last record the file's header counts.  The
// blank record and the end-of-file byte are written before the count is
// raised: when they cannot be written the call returns -1 and neither the
// table's nor the file's count changes.  A header whose lengths differ from
// the table's (the file is no longer the table that was opened) or whose
// count cannot grow is refused the same way, with nothing written.
extern "C" int32_t DbfAllocRec(DbfTable* table) {
  unsigned char raw[kDbfHeaderSize];
  if (!OsReadAt(table->tableFile, 0, raw, kDbfHeaderSize)) return -1;
  const DbfHeader stored = DecodeDbfHeader(raw);
  if (stored.headerLength != table->headerLength || stored.recordLength != table->recordLength ||
      stored.recordCount < 0 || stored.recordCount == INT32_MAX) {
    return -1;
  }
  const size_t length = static_cast<size_t>(stored.recordLength);
  std::unique_ptr<char[]> blank(new (std::nothrow) char[length + 1]);
  if (!blank) return -1;
  std::memset(blank.get(), ' ', length);
  blank[length] = kDbfEndOfFile;
  const int64_t at = int64_t{stored.headerLength} + int64_t{stored.recordCount} * stored.recordLength;
  if (!OsWriteAt(table->tableFile, at, blank.get(), static_cast<uint32_t>(length + 1))) return -1;

  table->headerDirty = 1;
  table->recordCount = stored.recordCount + 1;
  // The blank record is written; a failed write-back leaves it, and the
  // raised count, for the write-back at close.
  if (DbfWriteHeader(table) != 0) return -1;
  return table->recordCount;
}
