// Writing and appending records.
//
// Appends take their position and count from the file's header, not from the
// table, so tables (in this or other processes) that append in turn neither
// overwrite nor lose each other's records; appending at the same moment must
// be serialized by the callers (the whole-table lock).  The record count is
// written back right after each append; the rest of the header at close.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "index/ndx_key.h"
#include "index/ndx_maintain.h"
#include "index/ndx_shared_read.h"
#include "os/coding.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "table/blank_appends.h"
#include "table/dbf_header.h"
#include "table/exclusive_file.h"
#include "table/read_ahead.h"
#include "table/table_internal.h"
#include "table/table_state.h"
#include "tblkit32.h"

namespace tblkit {

bool DbfRecordWritable(DbfTable* table, int32_t record) {
  if (record < 1) return false;
  // Record n may be written when the file holds the n - 1 before it whole.
  const int64_t wanted = DbfRecordOffset(table, record);
  const int64_t length = DbfFileLength(table, wanted);
  if (length < 0) return false;
  const int64_t held = length <= table->headerLength ? 0 : (length - table->headerLength) / table->recordLength;
  return record <= held + 1;
}

int16_t DbfWriteCurrent(DbfTable* table) {
  NoteRecordWritten(&StateOf(table)->blankAppends, table->currentRecord);
  DbfForgetReadAhead(table);
  const int64_t at = DbfRecordOffset(table, table->currentRecord);
  const uint32_t length = static_cast<uint32_t>(table->recordLength);
  if (!DbfRecordWritable(table, table->currentRecord) || !OsWriteAt(table->tableFile, at, table->recordBuffer, length)) {
    return 1;
  }
  DbfWroteBytes(table, at, length);
  table->headerDirty = 1;
  StateOf(table)->bufferHoldsNoRecord = false;
  return 0;
}

}  // namespace tblkit

using namespace tblkit;

namespace tblkit {
namespace {

// Adds a record holding `image` (recordLength bytes), or blanks when it is
// null, as DbfAllocRec describes.
int32_t AddRecord(DbfTable* table, const char* image) {
  DbfHeader stored;
  if (!DbfStoredHeader(table, &stored)) return -1;
  // The file's count, unless this table counts more: a write-back that
  // failed left the file's count behind records this table appended, and an
  // append there would overwrite them.
  const int32_t count = std::max(stored.recordCount, table->recordCount);
  if (stored.headerLength != table->headerLength || stored.recordLength != table->recordLength ||
      stored.recordCount < 0 || count == INT32_MAX || !DbfRecordWritable(table, count + 1)) {
    return -1;
  }
  const size_t length = static_cast<size_t>(stored.recordLength);
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[length + 1]);
  if (!bytes) return -1;
  if (image != nullptr) {
    std::memcpy(bytes.get(), image, length);
  } else {
    std::memset(bytes.get(), ' ', length);
  }
  bytes[length] = kDbfEndOfFile;
  DbfForgetReadAhead(table);
  const int64_t at = DbfRecordOffset(table, count + 1);
  if (!OsWriteAt(table->tableFile, at, bytes.get(), static_cast<uint32_t>(length + 1))) return -1;
  DbfWroteBytes(table, at, static_cast<uint32_t>(length + 1));

  table->headerDirty = 1;
  table->recordCount = count + 1;
  // The record is written; a failed write-back leaves it, and the raised
  // count, for the write-back at close.
  if (DbfWriteAppendCount(table) != 0) return -1;
  return table->recordCount;
}

}  // namespace
}  // namespace tblkit

// Adds a blank record after the last record the file's header counts, or
// this table counts when that is more (records of its own whose count did
// not reach the file because a write-back failed).  The blank record and
// the end-of-file byte are written before the count is raised: when they
// cannot be written the call returns -1 and neither the table's nor the
// file's count changes.  A header whose lengths differ from the table's (the
// file is no longer the table that was opened), whose count cannot grow, or
// whose count names more records than the file holds (a damaged count: the
// new record would land far past the end of the file) is refused the same
// way, with nothing written.
extern "C" int32_t DbfAllocRec(DbfTable* table) {
  const int32_t record = AddRecord(table, nullptr);
  if (record > 0) NoteBlankAppend(&StateOf(table)->blankAppends, record);
  return record;
}

extern "C" int32_t DbfAppend(DbfTable* table) {
  const int32_t record = DbfAllocRec(table);
  if (record < 0) return -1;
  // With a controlling index, DbfGo also searches the index for the blank
  // record's key; the index itself learns of the record only when it is
  // written with DbfWriteRec.
  return DbfGo(table, record);
}

namespace tblkit {
namespace {

// The controlling index, or null for natural order.
NdxIndex* ControllingIndex(DbfTable* table) {
  const int16_t slot = table->controllingIndex;
  if (slot < 0 || slot >= table->indexCount || table->indexes == nullptr) return nullptr;
  return &table->indexes[slot];
}

}  // namespace
}  // namespace tblkit

// Writes the record buffer to record `record`, or to a new record when
// `record` is 0.  With a controlling index, the key of the record as stored
// (read before the write) and as written go to key maintenance, whose
// result is not reported.  Returns 0, or -1 when the append, a seek or the
// write fails (an appended blank record then stays).  `record` is not
// compared with recordCount: another process may have appended it.  It is
// compared with the file: a record further than directly after those the
// file holds is refused with nothing written.
//
// The stored record's key is evaluated with the table on that record, so a
// key that uses RECNO() gets the record's own number.  When the stored
// record cannot be read whole, its key is not made from the part that was
// read: maintenance is told the old key is unknown and looks for the
// record's entry in the whole index.  A blank record this table appended
// and has not written since is named as such: maintenance then knows that
// it has no entry but under its stored key (blank_appends.h).
//
// An exclusive table, whose blank record nobody else could see, appends the
// record buffer itself in the one write that would have put the blank there;
// when the count cannot be written back after it, that record stays, as the
// blank one would.
extern "C" int16_t DbfWriteRec(DbfTable* table, int32_t record) {
  bool appended = false;
  bool written = false;
  if (record == 0) {
    written = DbfOpenedExclusive(table);
    record = AddRecord(table, written ? table->recordBuffer : nullptr);
    appended = true;
  }
  if (record <= 0) return DBF_ERR_FAILED;
  if (!appended && !DbfRecordWritable(table, record)) return DBF_ERR_FAILED;
  const int64_t at = DbfRecordOffset(table, record);

  NdxIndex* index = ControllingIndex(table);
  const size_t keyLength = index != nullptr ? index->header.keyLength : 0;
  std::unique_ptr<char[]> oldKey, newItem;
  bool oldKeyKnown = false;
  bool unwrittenBlank = false;  // has no entry but under its stored key (blank_appends.h)
  if (index != nullptr) {
    // Old key: keyLength bytes and a NUL; new item: keyLength bytes and the
    // record number.
    oldKey.reset(new (std::nothrow) char[keyLength + 1]);
    newItem.reset(new (std::nothrow) char[keyLength + 4]);
    if (!oldKey || !newItem) return DBF_ERR_FAILED;
  }
  const int32_t previousRecord = table->currentRecord;
  if (index != nullptr && !appended) {
    const size_t length = static_cast<size_t>(table->recordLength);
    std::unique_ptr<char[]> saved(new (std::nothrow) char[length]);
    if (!saved) return DBF_ERR_FAILED;
    std::memcpy(saved.get(), table->recordBuffer, length);
    table->currentRecord = record;
    // The stored record, in one positioned read.
    uint32_t count = 0;
    bool positioned = false;
    const uint32_t read = OsReadAtMost(table->tableFile, at, table->recordBuffer, static_cast<uint32_t>(length),
                                       &count, &positioned);
    if (!positioned) {
      table->currentRecord = previousRecord;
      return DBF_ERR_FAILED;
    }
    if (read == kOsOk && count == length) {
      NdxCurrentRecordKey(index, reinterpret_cast<unsigned char*>(oldKey.get()));
      oldKey[keyLength] = '\0';
      oldKeyKnown = true;
      unwrittenBlank = DbfIsUnwrittenBlankAppend(table, record, table->recordBuffer);
    }
    std::memcpy(table->recordBuffer, saved.get(), length);
  }

  NoteRecordWritten(&StateOf(table)->blankAppends, record);
  if (!written) {
    DbfForgetReadAhead(table);
    if (!OsWriteAt(table->tableFile, at, table->recordBuffer, static_cast<uint32_t>(table->recordLength))) {
      table->currentRecord = previousRecord;
      return DBF_ERR_FAILED;
    }
    DbfWroteBytes(table, at, static_cast<uint32_t>(table->recordLength));
  }
  table->headerDirty = 1;
  table->currentRecord = record;
  StateOf(table)->bufferHoldsNoRecord = false;  // the buffer is now that record

  if (index != nullptr) {
    // Key maintenance leaves the index on the record's new entry: a walk
    // goes on from there, not from where it stood before.
    NdxForgetWalkMark(index->indexFile);
    NdxCurrentRecordKey(index, reinterpret_cast<unsigned char*>(newItem.get()));
    PutI32(newItem.get() + keyLength, record);
    if (appended) {
      NdxInsertKey(index, newItem.get());
    } else {
      NdxReplaceKey(table, index, record, oldKeyKnown ? oldKey.get() : nullptr, unwrittenBlank,
                    newItem.get());
    }
    // On the record's entry (moved there, or left where it stood when its
    // key stayed), an index others may write is marked there, so that a
    // walk finds the entry again by its key when another open moves it.
    if (index->entryRecord == record && NdxOthersMayWrite(table, index)) {
      NdxMarkEntry(index, reinterpret_cast<const unsigned char*>(newItem.get()));
    }
  }
  return 0;
}
