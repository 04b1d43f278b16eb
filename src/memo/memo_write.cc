// Writing memo texts.
//
// A text is rewritten in place when it sits in the last allocated block, or
// when it and its two terminators fit strictly inside the whole blocks the
// old text spans; otherwise it is appended at nextFreeBlock and the record's
// memo field is pointed at it.  Blocks a text no longer uses stay allocated.
//
// The writes are ordered so that a failure loses nothing that was stored:
//   append:   the text into unallocated blocks, then nextFreeBlock, then
//             the record (a failure before the record write leaves the
//             record on its old memo);
//   in place: in the last block, nextFreeBlock first when the text grows
//             past it (so no later append can land inside the text), then
//             the text.
// Every failed write returns DBF_ERR_FAILED.
#include <cstring>
#include <memory>
#include <new>

#include "memo/dbt_format.h"
#include "memo/memo_internal.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

bool WriteNextFree(DbfTable* table, int32_t next) {
  unsigned char bytes[kMemoNextFreeSize];
  EncodeNextFreeBlock(next, bytes);
  return OsWriteAt(table->memoFile, 0, bytes, kMemoNextFreeSize);
}

// Whether the old text at `block` leaves room for `length` bytes and both
// terminators strictly inside the whole blocks it spans.
bool FitsInPlace(DbfTable* table, int32_t block, int32_t length) {
  const int32_t old = MemoTextLength(table, block);
  const int32_t room = old <= 0 ? 0 : (old + kMemoBlockSize - 1) / kMemoBlockSize * kMemoBlockSize;
  return length + kMemoTerminatorCount < room;
}

// Whether nextFreeBlock lies at most at the first block after the file's
// last one (a last text need not fill its block).  Every writer writes the
// text before it advances nextFreeBlock, so a value further on was damaged,
// and appending there would leave a hole of any size up to 2 GB; the length
// is taken after nextFreeBlock was read, so a text another process appended
// first is counted.
bool NextFreeWithinFile(DbfTable* table, int32_t next) {
  int64_t size = 0;
  if (OsFileSize(table->memoFile, &size) != kOsOk) return false;
  const int64_t blocksHeld = (size + kMemoBlockSize - 1) / kMemoBlockSize;
  return next <= blocksHeld;
}

}  // namespace
}  // namespace tblkit

using namespace tblkit;

// Stores `length` bytes of `text` as the memo of `field` in record `record`.
// Positions on the record unless it is already current and in the buffer (a current record's
// unwritten buffer changes are kept and written with the memo field).
// Returns `length`; or MEMO_ERR_NOT_MEMO (also for a field number out of
// range); DBF_ERR_FAILED when the record cannot be positioned or read whole, a write
// fails, `length` is negative or `text` is null; MEMO_ERR_READ when bytes 0-3
// of the memo file cannot be read or hold no usable nextFreeBlock (below 1,
// or past the first block after the file's end; nothing is written); MEMO_ERR_BAD_BLOCK when the field's block number is not below
// nextFreeBlock (nothing is written).
extern "C" int16_t MemoWrite(DbfTable* table, int16_t field, int32_t record, const char* text,
                             int16_t length) {
  if (field < 0 || field >= table->fieldCount || table->fields[field].type != 'M') return MEMO_ERR_NOT_MEMO;
  if (length < 0 || (text == nullptr && length > 0)) return DBF_ERR_FAILED;
  // The current record of an empty table (1) is no record to write.
  if (record < 1 || record > table->recordCount) return DBF_ERR_FAILED;
  // A current record's buffer is kept, unwritten changes and all, unless it
  // holds no record (the blank image of a move past the end, the zero bytes
  // of a table opened empty, a record not read whole): writing that back
  // would overwrite the record.  Such a record is read again, and must then
  // be read whole.
  if ((record != table->currentRecord || DbfBufferHoldsNoRecord(table)) &&
      DbfGo(table, record) != record) {
    return DBF_ERR_FAILED;
  }
  if (DbfBufferHoldsNoRecord(table)) return DBF_ERR_FAILED;

  unsigned char head[kMemoNextFreeSize];
  if (!OsReadAt(table->memoFile, 0, head, kMemoNextFreeSize)) return MEMO_ERR_READ;
  const int32_t next = DecodeNextFreeBlock(head);
  if (next >= kMemoBlockLimit) return MEMO_ERR_READ;
  char* fieldBytes = table->fieldPointers[field];
  const int width = table->fields[field].width;
  const int32_t block = DecodeMemoField(fieldBytes, width);
  if (block >= next) return MEMO_ERR_BAD_BLOCK;
  // A file allocates from block 1 on: a smaller nextFreeBlock names no block
  // an append may take (a negative field gets this far).
  if (next < 1) return MEMO_ERR_READ;
  if (!NextFreeWithinFile(table, next)) return MEMO_ERR_READ;

  const int64_t blocks = MemoBlocksFor(length);
  const size_t stored = static_cast<size_t>(length) + kMemoTerminatorCount;
  std::unique_ptr<char[]> image(new (std::nothrow) char[stored]);
  if (!image) return DBF_ERR_FAILED;
  if (length > 0) std::memcpy(image.get(), text, static_cast<size_t>(length));
  std::memset(image.get() + length, kMemoTerminator, kMemoTerminatorCount);

  if (block > 0) {
    const bool last = block == next - 1;
    if (last || FitsInPlace(table, block, length)) {
      if (last && block + blocks > next) {
        if (block + blocks > kMemoBlockLimit || !WriteNextFree(table, static_cast<int32_t>(block + blocks))) {
          return DBF_ERR_FAILED;
        }
      }
      if (!OsWriteAt(table->memoFile, MemoBlockOffset(block), image.get(),
                     static_cast<uint32_t>(stored))) {
        return DBF_ERR_FAILED;
      }
      return length;
    }
  }

  // Append at nextFreeBlock (1 or more here; in a new file, over its end
  // byte).  Writing there extends the file with zero bytes up to the block.
  char fieldText[kMemoFieldDigits + 1];
  if (next + blocks > kMemoBlockLimit || !FormatMemoField(next, width, fieldText)) return DBF_ERR_FAILED;
  if (!OsWriteAt(table->memoFile, MemoBlockOffset(next), image.get(), static_cast<uint32_t>(stored)) ||
      !WriteNextFree(table, static_cast<int32_t>(next + blocks))) {
    return DBF_ERR_FAILED;
  }
  char saved[256];
  std::memcpy(saved, fieldBytes, static_cast<size_t>(width));
  FldReplace(table, field, fieldText);
  if (DbfWriteCurrent(table) != 0) {
    std::memcpy(fieldBytes, saved, static_cast<size_t>(width));
    return DBF_ERR_FAILED;
  }
  return length;
}
