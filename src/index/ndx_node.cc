/*
 * Converts between a raw page and an editable NdxNode. Decoding checks the page while copying it,
 * and encoding rebuilds the page from nothing, so the result depends only on the node.
 */
#include "index/ndx_node.h"

#include <cstring>

#include "index/ndx_format.h"

namespace tblkit {

bool NdxDecodeNode(const unsigned char* raw, uint16_t keyLength, NdxNode* node) {
  const NdxPageView view(raw, keyLength);
  // A refusal here leaves *node as it was, while a later one may leave it partly filled, so
  // callers must not use the node after false.
  if (!view.Valid()) return false;
  const uint32_t count = view.Count();
  node->entries.clear();
  node->entries.reserve(count);
  // The first entry settles the kind of the page, and the loop below holds every entry to it.
  node->leaf = count == 0 ? view.Continuation() == 0 : view.Child(0) == 0;
  node->continuation = node->leaf ? 0 : view.Continuation();
  if (!node->leaf && node->continuation < 0) return false;
  for (uint32_t e = 0; e < count; ++e) {
    NdxNodeEntry entry;
    entry.child = view.Child(e);
    entry.record = view.Record(e);
    if (node->leaf ? (entry.child != 0 || entry.record < 1) : (entry.child < 1 || entry.record >= 1)) {
      return false;
    }
    entry.key.assign(reinterpret_cast<const char*>(view.Key(e)), keyLength);
    node->entries.push_back(std::move(entry));
  }
  return true;
}

bool NdxEncodeNode(const NdxNode& node, uint16_t keyLength, unsigned char* raw) {
  const uint32_t count = node.Count();
  // The first test also refuses an empty node whose stride is too large, which the count test
  // would let through as 0 > 0.
  if (NdxStride(keyLength) > kNdxPageUsable || count > kNdxPageUsable / NdxStride(keyLength)) return false;
  NdxPageBuilder builder(raw, keyLength);
  builder.Clear();
  for (uint32_t e = 0; e < count; ++e) {
    const NdxNodeEntry& entry = node.entries[e];
    builder.SetEntry(e, entry.child, entry.record, reinterpret_cast<const unsigned char*>(entry.key.data()));
  }
  builder.SetCount(count);
  builder.SetContinuation(count, node.leaf ? 0 : node.continuation);
  return true;
}

}  // namespace tblkit
