// One node page decoded for editing: the entries as a list, the
// continuation, and whether the page is a leaf.  Key maintenance reads the
// pages it may change into NdxNode, edits them as lists and encodes them
// whole again (the bytes after the continuation then become zero).
//
// Decoding refuses a page that no writer of this format produces, so that
// maintenance never edits or follows one: an entry count that runs past the
// page, a leaf entry (child 0) without a record number of 1 or more, an
// interior entry with a record number or without a child, and a page that
// mixes the two kinds.  A page with no entries is a leaf when it has no
// continuation, and an interior page with one child otherwise.  The
// continuation slot of a leaf is not looked at (readers ignore it).
#ifndef TBLKIT_INDEX_NDX_NODE_H
#define TBLKIT_INDEX_NDX_NODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "index/ndx_key.h"

namespace tblkit {

struct NdxNodeEntry {
  int32_t child = 0;   // 0 in a leaf
  int32_t record = 0;  // 0 in an interior entry
  std::string key;     // keyLength bytes
};

struct NdxNode {
  bool leaf = true;
  std::vector<NdxNodeEntry> entries;
  int32_t continuation = 0;  // always 0 in a leaf

  uint32_t Count() const { return static_cast<uint32_t>(entries.size()); }
  // The child reached through slot `slot`: entry `slot`, or the
  // continuation for slot Count().
  int32_t ChildAt(uint32_t slot) const {
    return slot < Count() ? entries[slot].child : continuation;
  }
  // True when the key of slot `slot` must bound its subtree from above.  The
  // continuation has no key, and the last keyed entry of a page without
  // continuation may lead to greater keys (searches descend into it whatever
  // its key), so neither of them binds.
  bool SlotIsBound(uint32_t slot) const {
    if (slot >= Count()) return false;
    return !(slot + 1 == Count() && continuation == 0);
  }
};

// Decodes the 512-byte page `raw` of an index with keys of `keyLength`
// bytes into *node.  False when the page is refused (see above).
bool NdxDecodeNode(const unsigned char* raw, uint16_t keyLength, NdxNode* node);

// Encodes `node` as a 512-byte page into `raw`: entry count, entries,
// continuation, zero bytes after it.  False, with nothing encoded, when the
// node does not fit the page.
bool NdxEncodeNode(const NdxNode& node, uint16_t keyLength, unsigned char* raw);

// The compare of maintenance: keys over the whole key length.
inline int NdxCompareNodeKeys(const std::string& a, const unsigned char* b, const NdxHeader& header) {
  return NdxCompareKeys(a.data(), b, header.keyLength, header.keyType);
}
inline int NdxCompareNodeKeys(const std::string& a, const std::string& b, const NdxHeader& header) {
  return NdxCompareKeys(a.data(), b.data(), header.keyLength, header.keyType);
}

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_NODE_H
