// The DBT memo file.  All integers little-endian.
//
// The file is a sequence of MEMO_BLOCK_SIZE (512) byte blocks; block b starts
// at byte b x 512.  Block 0 is the header, memo texts occupy blocks 1 and up.
//
// Header block (block 0), as this library creates it:
//   OFFSET SIZE DESCRIPTION
//    0      4   nextFreeBlock: first block not yet allocated, int32; 1 when new
//    4      1   0
//    5     27   banner "Morvex Programming Library" and one NUL
//   32    480   zero (other writers keep a name, block size etc. here;
//               only bytes 0-3 are ever read back)
// A new file is 513 bytes: the header block and one 0x1A byte.
//
// Memo text: its bytes from the first byte of its first block through
// consecutive blocks, then the terminators 0x1A 0x1A.  A text occupies
// ceil((length + 2) / 512) blocks; the rest of its last block is undefined.
// Blocks are allocated only at the end, by advancing nextFreeBlock.
//
// Memo field in the DBF record (type M, normally 10 characters): the number
// of the text's first block as decimal text in the field's first 10
// characters; blank (or 0) when the record has no memo.  Written
// right-justified in those characters, without a decimal point
// ("         7"); read by skipping leading blanks, an optional sign, then
// digits up to the first non-digit, so "7.000000  " also reads as 7.
#ifndef TBLKIT_MEMO_DBT_FORMAT_H
#define TBLKIT_MEMO_DBT_FORMAT_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

constexpr int kMemoBlockSize = MEMO_BLOCK_SIZE;
constexpr int kMemoNextFreeSize = 4;  // bytes 0-3 of the header block
constexpr char kMemoTerminator = 0x1A;
constexpr int kMemoTerminatorCount = 2;
constexpr char kMemoBanner[] = "Morvex Programming Library";
constexpr int kMemoBannerOffset = 5;
constexpr int kMemoNewFileSize = kMemoBlockSize + 1;  // header block and one 0x1A
// Characters of a memo field that hold the block number.
constexpr int kMemoFieldDigits = 10;
// Memo positions are 32-bit byte offsets: no block at or past this one
// (its start would not fit 32 bits) is ever read as a text or allocated.
constexpr int64_t kMemoBlockLimit = (int64_t{1} << 32) / kMemoBlockSize;

// Writes the header block of a new memo file (kMemoBlockSize bytes).
void EncodeDbtHeader(int32_t nextFreeBlock, unsigned char* block);
// nextFreeBlock from bytes 0-3 of a header block.
int32_t DecodeNextFreeBlock(const unsigned char* bytes);
// Stores nextFreeBlock in 4 bytes.
void EncodeNextFreeBlock(int32_t nextFreeBlock, unsigned char* bytes);

// File offset of block `block`.
inline int64_t MemoBlockOffset(int32_t block) { return int64_t{block} * kMemoBlockSize; }

// Blocks a text of `length` bytes occupies with its terminators.
inline int64_t MemoBlocksFor(int64_t length) {
  return (length + kMemoTerminatorCount + kMemoBlockSize - 1) / kMemoBlockSize;
}

// The block number in a memo field of `width` bytes: its first
// min(width, kMemoFieldDigits) characters read as described above; 0 when
// they hold no digits.  Values beyond int32 read as INT32_MAX.
int32_t DecodeMemoField(const char* field, int width);

// The text that stores `block` (> 0) in a memo field of `width` bytes: the
// number right-justified in min(width, kMemoFieldDigits) characters, written
// NUL-terminated to `text` (kMemoFieldDigits + 1 bytes).  The field's other
// characters are to be blanks.  Returns false when the digits do not fit.
bool FormatMemoField(int32_t block, int width, char* text);

}  // namespace tblkit

#endif  // TBLKIT_MEMO_DBT_FORMAT_H
