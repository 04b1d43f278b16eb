// Copying the unmarked records of a table, and their memo texts, into the
// new table of a pack.
#include "maint/pack_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "os/os_file.h"
#include "table/dbf_header.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

// Copies the memo texts of the old table's record `record` to the new
// table's record `target`.  A text MemoRead would cut (32,767 bytes or
// more), or one that cannot be read, fails the pack rather than lose text.
int16_t CopyMemos(DbfTable* table, int32_t record, DbfTable* packed, int32_t target, char* buffer) {
  for (int16_t f = 0; f < table->fieldCount; ++f) {
    if (table->fields[f].type != 'M') continue;
    const int16_t length = MemoRead(table, f, record, buffer, kMemoBufferSize);
    if (length < 0 || length >= kMemoBufferSize) return DBF_ERR_FAILED;
    if (length > 0 && MemoWrite(packed, f, target, buffer, length) != length) return DBF_ERR_FAILED;
  }
  return 0;
}

// Blanks the memo fields of one record image of `packed`'s layout; true
// when one of them held more than blanks (a block number to copy from).
bool BlankMemoFields(const DbfTable* packed, char* record) {
  bool named = false;
  for (int16_t f = 0; f < packed->fieldCount; ++f) {
    if (packed->fields[f].type != 'M') continue;
    char* field = record + (packed->fieldPointers[f] - packed->recordBuffer);
    const size_t width = static_cast<size_t>(packed->fields[f].width);
    named =
        named || std::any_of(field, field + width, [](char c) { return c != ' ' && c != '\0'; });
    std::memset(field, ' ', width);
  }
  return named;
}

constexpr size_t kCopyChunkBytes = 256 * 1024;

// Reading and writing many records at a time; the new table is the pack's
// own, so nothing else appends to it meanwhile.  The memo texts are copied
// record by record after the records, in record order, so the new memo file
// holds them one after another.
}  // namespace

int16_t CopyRecords(DbfTable* table, DbfTable* packed, char* memoBuffer) {
  const size_t length = static_cast<size_t>(table->recordLength);
  const int32_t perChunk = static_cast<int32_t>(std::max<size_t>(1, kCopyChunkBytes / length));
  std::vector<char> in(static_cast<size_t>(perChunk) * length);
  std::vector<char> out(in.size());
  // Old and new record numbers of the records whose memo texts are copied.
  std::vector<std::pair<int32_t, int32_t>> memos;
  int32_t written = 0;
  // 64-bit: the step past a count near INT32_MAX must not overflow.
  for (int64_t from = 1; from <= table->recordCount; from += perChunk) {
    const int32_t first = static_cast<int32_t>(from);
    const int32_t count =
        static_cast<int32_t>(std::min<int64_t>(perChunk, table->recordCount - from + 1));
    const size_t bytes = static_cast<size_t>(count) * length;
    if (!OsReadAt(table->tableFile, DbfRecordOffset(table, first), in.data(),
                  static_cast<uint32_t>(bytes))) {
      return DBF_ERR_FAILED;
    }
    size_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      const char* record = in.data() + static_cast<size_t>(i) * length;
      if (record[0] == kDbfDeletedFlag) continue;
      std::memcpy(out.data() + kept, record, length);
      if (memoBuffer != nullptr && BlankMemoFields(packed, out.data() + kept)) {
        memos.emplace_back(first + i, written + static_cast<int32_t>(kept / length) + 1);
      }
      kept += length;
    }
    if (kept > 0 && !OsWriteAt(packed->tableFile, DbfRecordOffset(packed, written + 1), out.data(),
                               static_cast<uint32_t>(kept))) {
      return DBF_ERR_FAILED;
    }
    written += static_cast<int32_t>(kept / length);
  }
  if (written > 0) {
    const char end = kDbfEndOfFile;
    if (!OsWriteAt(packed->tableFile, DbfRecordOffset(packed, written + 1), &end, 1))
      return DBF_ERR_FAILED;
    packed->recordCount = written;
    packed->headerDirty = 1;
  }
  for (const auto& [from, to] : memos) {
    if (CopyMemos(table, from, packed, to, memoBuffer) != 0) return DBF_ERR_FAILED;
  }
  return 0;
}

}  // namespace tblkit
