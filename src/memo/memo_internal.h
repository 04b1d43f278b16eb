// Memo-file operations that other parts of the library use but clients do
// not see.
#ifndef TBLKIT_MEMO_MEMO_INTERNAL_H
#define TBLKIT_MEMO_MEMO_INTERNAL_H

#include <cstdint>
#include <string>

#include "tblkit32.h"

namespace tblkit {

// Creates the memo file `name` for a new table, replacing an existing file:
// the header block with nextFreeBlock 1 and the banner, then one 0x1A byte
// (513 bytes).  Returns kOsOk; or the result of the open that failed, with
// *created false (nothing was touched); or the result of a failed write or
// close, with *created true (the file exists but is not whole).
uint32_t MemoCreateFile(const std::string& name, bool* created);

// The length of the text stored from `block` of the table's memo file,
// terminators excluded: the bytes before the first 0x1A.  Returns -1 when the
// file cannot be positioned or read, or ends before a terminator.  The scan
// reads at most 32,767 bytes: a longer text reports 32,767 (no text written
// by MemoWrite is longer).
int16_t MemoTextLength(DbfTable* table, int32_t block);

}  // namespace tblkit

#endif  // TBLKIT_MEMO_MEMO_INTERNAL_H
