// Copying the records of a pack (pack_copy.cc).
#ifndef TBLKIT_MAINT_PACK_COPY_H
#define TBLKIT_MAINT_PACK_COPY_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

// MemoRead's size for a memo text the pack carries; the buffer has one
// byte more.
constexpr int16_t kMemoBufferSize = 32767;

// Appends every unmarked record of `table` to `packed`, in record-number
// order; the count reaches packed's header when it is closed.  With
// `memoBuffer` (kMemoBufferSize + 1 bytes), the memo fields are blanked and
// the texts copied into packed's memo file; a text MemoRead would cut
// (32,767 bytes or more), or one that cannot be read, fails the copy rather
// than lose text.  0, or DBF_ERR_FAILED.
int16_t CopyRecords(DbfTable* table, DbfTable* packed, char* memoBuffer);

}  // namespace tblkit

#endif  // TBLKIT_MAINT_PACK_COPY_H
