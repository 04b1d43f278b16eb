// What record navigation asks of the controlling index.  Navigation hands
// its first, last and relative moves to NdxTop, NdxBottom and NdxSkip (the
// exports) when a controlling index is set, and after a move by record
// number asks the index to follow the table to that record.
#ifndef TBLKIT_INDEX_NDX_ORDER_H
#define TBLKIT_INDEX_NDX_ORDER_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

// The table's controlling index, or null when it has no index array or no
// controlling slot in range.
inline NdxIndex* NdxControllingIndex(DbfTable* table) {
  if (table->indexCount < 1 || table->controllingIndex < 0 ||
      table->controllingIndex >= table->indexCount) {
    return nullptr;
  }
  return &table->indexes[table->controllingIndex];
}

// Brings the controlling index to an entry of `record`, the record now in
// the table's buffer: leaves it on the entry it stands on when that is the
// record's, else searches for the record's key (a date as its day number)
// with the record as filter, else walks the whole index for the record's
// entry; when none finds it, the index stays where it was (ndx_follow.cc).
// An index others may write is read under its read lock (ndx_shared_read.h).
// The outcome is not reported.
void NdxFollowRecord(DbfTable* table, int32_t record);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_ORDER_H
