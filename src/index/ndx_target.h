// Where key maintenance works: the leaf a new key goes to, or the entry of a
// record that is to be removed, with the pages from the root down to that
// leaf and the slot taken in each.
//
// The descent is the index search's depth-first walk: an interior entry is
// entered when the key is not greater than its key, the continuation (or,
// in a page without one, the last entry) after the entries, and a subtree
// that yields nothing lets the walk go on in the page above.  Keys compare
// over the whole key length, whatever bytes they hold, so a character key
// with a zero byte finds its own place and not the place of its prefix.
#ifndef TBLKIT_INDEX_NDX_TARGET_H
#define TBLKIT_INDEX_NDX_TARGET_H

#include <cstdint>
#include <string>
#include <vector>

#include "index/ndx_edit_session.h"
#include "index/ndx_node.h"

namespace tblkit {

struct NdxPathStep {
  int32_t page = 0;
  NdxNode node;
  uint32_t slot = 0;  // the slot descended through; Count() for the continuation
};

struct NdxTarget {
  std::vector<NdxPathStep> path;  // the root first, down to the leaf's parent
  int32_t leaf = 0;
  NdxNode leafNode;
  // NDX_SEEK_EXACT: leafNode.entries[position] has the key (and, with a
  // record filter, the record); NDX_SEEK_AFTER: it is the first greater key;
  // NDX_SEEK_EOF: no key is greater, and the leaf is the last one.
  int16_t status = NDX_SEEK_EOF;
  uint32_t position = 0;
};

// With `filter` 0: the first entry whose key is not less than `key`
// (keyLength bytes), else the last leaf.  With a record number as filter:
// the entry of that record with that key; *target's status is then
// NDX_SEEK_EXACT only when it was found.  Returns 0, or NDX_ERR_READ when a
// page is refused.
int16_t NdxFindTarget(NdxEditSession* session, const std::string& key, int32_t filter,
                      NdxTarget* target);

// The entry of record `record` wherever it lies, by a walk of the whole
// tree (for a record whose key in the index is not known).  Only the leaf
// and the position are set; status NDX_SEEK_EXACT when it was found.
// Returns 0, or NDX_ERR_READ when a page is refused.
int16_t NdxFindRecordEntry(NdxEditSession* session, int32_t record, NdxTarget* target);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_TARGET_H
