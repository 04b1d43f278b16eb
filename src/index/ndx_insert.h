// Inserting one key item within a maintenance operation that has begun
// (NdxEditSession::Begin), and the choice of leaf for a duplicate key.
#ifndef TBLKIT_INDEX_NDX_INSERT_H
#define TBLKIT_INDEX_NDX_INSERT_H

#include <cstdint>
#include <string>

#include "index/ndx_edit_session.h"
#include "index/ndx_target.h"

namespace tblkit {

// Inserts `item` (keyLength key bytes, then the record number as 32-bit
// little-endian) and leaves the index on the new entry.  Returns 0;
// NDX_ERR_READ when a page on the way is refused (nothing written);
// NDX_ERR_WRITE when a page write failed (the writes after it were not made,
// and the tree is as the writes made so far left it: see ndx_insert.cc).
int16_t NdxInsertInSession(NdxEditSession* session, const void* item);

// For a key that the index holds already (target->status NDX_SEEK_EXACT):
// may move the target to the end of an earlier leaf of the same parent, or
// to the last leaf below a later entry of it that holds only equal keys,
// where that keeps all leaves in ascending key order.  The target changes
// only when the move is made.  Returns 0.
int16_t NdxAdjustDuplicate(NdxEditSession* session, const std::string& key, NdxTarget* target);

// Drops what insertions remembered of the index open on `indexFile`, which
// is being closed (the path to its rightmost leaf, decoded pages and all).
void NdxForgetInsertions(int16_t indexFile);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_INSERT_H
