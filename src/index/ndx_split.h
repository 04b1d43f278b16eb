// The split of a full leaf for a new entry, and of every full page above it
// that cannot take the new page, up to the root (cases at the top of
// ndx_split.cc).
#ifndef TBLKIT_INDEX_NDX_SPLIT_H
#define TBLKIT_INDEX_NDX_SPLIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "index/ndx_edit_session.h"
#include "index/ndx_node.h"
#include "index/ndx_target.h"

namespace tblkit {

// Raises to `key` the key of every keyed slot of path[0 .. upto) that is
// below it (a greater bound is always sound); returns the levels it
// changed.  The last keyed entry of a page without continuation is raised
// too: searches here would enter it for a greater key anyway, but other
// readers of the format take every key as the bound of its subtree.
// Continuation slots have no key.
std::vector<bool> NdxRaiseBounds(const NdxHeader& header, const std::string& key,
                                 std::vector<NdxPathStep>* path, size_t upto);

// Puts `entry` at position `at` of the full leaf target->leafNode by
// splitting it, and whatever pages above must split with it, and writes the
// pages.  Returns 0, with *target the way down to the new entry: the pages
// from the root to its leaf's parent with the slot taken in each (after a
// split of the root one level more), its leaf and its position; or
// NDX_ERR_WRITE when a page cannot be added or written, the tree then being
// what the writes made so far left (ndx_insert.cc).
int16_t NdxSplitForEntry(NdxEditSession* session, NdxTarget* target, uint32_t at,
                         NdxNodeEntry entry);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_SPLIT_H
