// The memo file beside a table, read directly: its name (found as the
// library finds it), its next free block, and texts longer than the
// library's 32,767-byte memo read.
#ifndef TBLKIT_MEMO_FILE_H
#define TBLKIT_MEMO_FILE_H

#include <cstdint>
#include <optional>
#include <string>

#include "base/raw_file.h"

namespace tool {

// The memo file's path: the table's name with its first ".DBF" made ".DBT"
// (or ".DBT" added), and if no such file exists, a file of that name in any
// letter case in the same directory.
std::string MemoFilePath(const std::string& tablePath);

// Bytes 0-3 of the memo file: the first block not yet allocated.
std::optional<int32_t> NextFreeBlock(const RawFile& memo);

// A text stored from `block`: the bytes before the first 0x1A.  `terminated`
// tells whether a 0x1A was found before the end of the file.
struct StoredMemo {
  std::string text;
  bool terminated = false;
};
StoredMemo ReadStoredMemo(const RawFile& memo, int32_t block);

// The block number a memo field's bytes name: leading blanks, digits up to
// the first non-digit; nullopt when the field is blank.  `valid` is false for
// anything else than blanks, digits and trailing blanks.
struct MemoPointer {
  int64_t block = 0;
  bool blank = true;
  bool valid = true;
};
MemoPointer ParseMemoPointer(const char* bytes, int width);

}  // namespace tool

#endif  // TBLKIT_MEMO_FILE_H
