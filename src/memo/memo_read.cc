// Reading memo texts.
//
// Nothing read from the memo file sizes a buffer or a loop: MemoRead reads
// at most the caller's buffer size in one read, and MemoTextLength scans at
// most 32,767 bytes.  A text without a terminator, or a memo file shorter
// than its header claims, ends the read at the end of the file.
#include <cstring>

#include "memo/dbt_format.h"
#include "memo/memo_internal.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

constexpr int32_t kMaxTextLength = 32767;
constexpr uint32_t kScanChunk = 1024;

}  // namespace

int16_t MemoTextLength(DbfTable* table, int32_t block) {
  if (block < 0 || block >= kMemoBlockLimit) return -1;
  if (OsSeek(table->memoFile, MemoBlockOffset(block)) != kOsOk) return -1;
  char work[kScanChunk];
  int32_t count = 0;
  while (count < kMaxTextLength) {
    uint32_t got = 0;
    if (OsRead(table->memoFile, work, kScanChunk, &got) != kOsOk || got == 0) return -1;
    if (const void* end = std::memchr(work, kMemoTerminator, got)) {
      count += static_cast<int32_t>(static_cast<const char*>(end) - work);
      break;
    }
    count += static_cast<int32_t>(got);
  }
  return static_cast<int16_t>(count < kMaxTextLength ? count : kMaxTextLength);
}

}  // namespace tblkit

using namespace tblkit;

// Reads the memo of `field` in record `record` into buffer (size bytes).
// Returns the text length, with NULs from the end of the text to the end of
// what was read; 0 with an empty string when the record has no memo; the
// buffer size, with NUL in its last byte, when the text is longer than the
// buffer.  Failures: MEMO_ERR_NOT_MEMO (also for a field number out of
// range), DBF_ERR_FAILED when the record cannot be positioned or read whole, MEMO_ERR_SEEK,
// MEMO_ERR_READ.  A buffer size below 1 reads nothing and returns 0.
extern "C" int16_t MemoRead(DbfTable* table, int16_t field, int32_t record, char* buffer, int16_t size) {
  if (field < 0 || field >= table->fieldCount || table->fields[field].type != 'M') return MEMO_ERR_NOT_MEMO;
  if (record < 1 || DbfGo(table, record) != record) return DBF_ERR_FAILED;
  // A record not read whole holds no block number to trust.
  if (DbfBufferHoldsNoRecord(table)) return DBF_ERR_FAILED;
  if (buffer == nullptr || size < 1) return 0;
  const int32_t block = DecodeMemoField(table->fieldPointers[field], table->fields[field].width);
  if (block <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  if (block >= kMemoBlockLimit) return MEMO_ERR_SEEK;
  if (OsSeek(table->memoFile, MemoBlockOffset(block)) != kOsOk) return MEMO_ERR_SEEK;
  uint32_t got = 0;
  if (OsRead(table->memoFile, buffer, static_cast<uint32_t>(size), &got) != kOsOk) return MEMO_ERR_READ;
  const size_t read = got;
  if (const void* end = std::memchr(buffer, kMemoTerminator, read)) {
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - buffer);
    std::memset(buffer + length, 0, read - length);
    return static_cast<int16_t>(length);
  }
  if (read < static_cast<size_t>(size)) {
    // The file ended before a terminator: the text ends there.
    std::memset(buffer + read, 0, static_cast<size_t>(size) - read);
    return static_cast<int16_t>(read);
  }
  buffer[size - 1] = '\0';
  return size;
}
