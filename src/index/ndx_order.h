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

// Brings the controlling index to the entry of `record`, the record now in
// the table's buffer: evaluates the key (a date as its day number) and
// searches for that key and record (under the read lock of an index others
// may write, ndx_shared_read.h).  The outcome is not reported.
void NdxFollowRecord(DbfTable* table, int32_t record);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_ORDER_H
