// Walks from leaf to leaf of an index in key order, over the navigation
// path: the descents to the first and the last leaf, and the successor and
// predecessor steps that NdxTop, NdxBottom and NdxSkip are made of.
//
// Invariant kept after every step that reaches a leaf: currentPage is that
// leaf, the path holds the pages from the root down to its parent (the root
// alone when the root is the leaf), parentPage is the parent (0 for a root
// leaf), and Leaf() views the leaf's 512 bytes.  A step that fails may leave
// currentPage and the path part way; entryRecord is never touched here.
//
// Bounds: no recursion, one 512-byte buffer for the leaf and one for the
// ancestor being looked at.  Every page a descent enters is entered once per
// walk and never while the path holds it (ndx_reader.h), so a file whose
// pages name themselves, an ancestor or an earlier page of a continuation
// chain fails the walk instead of looping; since each step enters at least
// one page, a walk makes fewer steps than the file has pages.
#ifndef TBLKIT_INDEX_NDX_LEAF_WALK_H
#define TBLKIT_INDEX_NDX_LEAF_WALK_H

#include <cstdint>

#include "index/ndx_format.h"
#include "index/ndx_reader.h"
#include "tblkit32.h"

namespace tblkit {

enum class NdxDirection { kForward, kBackward };

// Results of a step.  kStale: a page of the path no longer names the page
// below it (only for a walk told that other opens may write the index).
enum class NdxStep { kLeaf, kNone, kFailed, kStale };

class NdxLeafWalk {
 public:
  // With `othersMayWrite`, the path kept since an earlier call may be out of
  // date (ndx_shared_read.h): a step that finds a page of it no longer
  // naming the page below stops with kStale instead of going on above.
  explicit NdxLeafWalk(NdxIndex* index, bool othersMayWrite = false);

  // Reads the root afresh, restarts the path with it and descends along
  // first slots (forward: the first entry's child, or the continuation of a
  // page without entries) or last slots (backward: the continuation, or the
  // last entry's child) to a leaf.  kLeaf or kFailed; the path is untouched
  // when the root cannot be read.
  NdxStep DescendFromRoot(NdxDirection direction);

  // Starts the walk on the leaf the index is positioned on (currentPage);
  // false when it cannot be read.
  bool StartAtCurrent();

  // Moves to the leaf after (forward) or before (backward) the current one:
  // goes up the path to the first ancestor with a slot after (before) the
  // one leading down here, cuts the path back to that ancestor, and descends
  // from the neighbouring child along first (last) slots.  kNone when the
  // path is exhausted: the current leaf is the last (first), and nothing
  // has changed.  kStale as said above; nothing has changed then either.
  NdxStep Step(NdxDirection direction);

  // Steps in `direction` past leaves without entries.  kLeaf on a leaf with
  // entries, kNone when no such leaf follows (the walk then rests on the
  // last leaf it reached).
  NdxStep SkipEmpty(NdxDirection direction);

  NdxPageView Leaf() const { return NdxPageView(leaf_, index_->header.keyLength); }
  const unsigned char* LeafBytes() const { return leaf_; }

 private:
  // Descends from the page now in leaf_ (currentPage) to a leaf.
  NdxStep DescendFromHere(NdxDirection direction);
  // Enters child `page` of the path's last page and reads it into leaf_.
  bool EnterChild(int32_t page);
  // The slot of `view` whose child is `child`, -1 for none.  A damaged page
  // may name a child twice: a forward step then leaves from the last such
  // slot and a backward step from the first, so that repeated steps in one
  // direction never return to the same slot.
  static int64_t SlotOf(const NdxPageView& view, int32_t child, NdxDirection direction);
  // Slot `slot` of `view` leads to the current subtree: the neighbouring
  // slot's child in `direction`, 0 when there is none.
  static int32_t Neighbour(const NdxPageView& view, uint32_t slot, NdxDirection direction);

  NdxIndex* index_;
  bool othersMayWrite_;
  NdxPageReader reader_;
  unsigned char leaf_[kNdxPageSize];
  unsigned char ancestor_[kNdxPageSize];
};

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_LEAF_WALK_H
