#include "index/ndx_leaf_walk.h"

#include "index/ndx_page.h"

namespace tblkit {
namespace {

// The slot a descent follows in a page: forward the first slot (the first
// entry's child, or the continuation of a page without entries), backward
// the last (the continuation when there is one, else the last entry's
// child).  0 marks a leaf.
int32_t DescentChild(const NdxPageView& view, NdxDirection direction) {
  const uint32_t count = view.Count();
  if (direction == NdxDirection::kForward) return count > 0 ? view.Child(0) : view.Continuation();
  if (view.Continuation() != 0) return view.Continuation();
  return count > 0 ? view.Child(count - 1) : 0;
}

}  // namespace

NdxLeafWalk::NdxLeafWalk(NdxIndex* index, bool othersMayWrite)
    : index_(index), othersMayWrite_(othersMayWrite), reader_(index) {}

NdxStep NdxLeafWalk::DescendFromRoot(NdxDirection direction) {
  const int32_t root = index_->header.rootPage;
  if (!reader_.Enter(root) || !reader_.Read(root, leaf_)) return NdxStep::kFailed;
  if (index_->path == nullptr) return NdxStep::kFailed;
  NdxPathRestart(index_, root);
  index_->parentPage = 0;
  index_->currentPage = root;
  return DescendFromHere(direction);
}

bool NdxLeafWalk::StartAtCurrent() {
  const int32_t page = index_->currentPage;
  return index_->path != nullptr && reader_.Enter(page) && reader_.Read(page, leaf_);
}

NdxStep NdxLeafWalk::DescendFromHere(NdxDirection direction) {
  for (;;) {
    const int32_t child = DescentChild(Leaf(), direction);
    if (child == 0) return NdxStep::kLeaf;
    const int32_t here = index_->currentPage;
    NdxPathRecord(index_, here);
    // NdxPathRecord returns nothing. When growth fails, pathDepth still names an earlier page, and
    // this comparison is what reveals it. index_->path is fetched again because growing may have
    // moved the array.
    if (index_->path[index_->pathDepth] != here) return NdxStep::kFailed;  // the path could not grow
    index_->parentPage = here;
    if (!EnterChild(child)) return NdxStep::kFailed;
  }
}

bool NdxLeafWalk::EnterChild(int32_t page) {
  // DescendFromHere records the parent before calling this, so the path check also refuses a page
  // that names itself as its child.
  if (NdxPathHolds(index_, page) || !reader_.Enter(page) || !reader_.Read(page, leaf_)) return false;
  index_->currentPage = page;
  return true;
}

int64_t NdxLeafWalk::SlotOf(const NdxPageView& view, int32_t child, NdxDirection direction) {
  int64_t found = -1;
  // The loop runs through slot Count() because that slot holds the continuation, which leads to a
  // subtree just as an entry does.
  for (uint32_t slot = 0; slot <= view.Count(); ++slot) {
    if (view.Child(slot) != child) continue;
    found = slot;
    if (direction == NdxDirection::kBackward) break;
  }
  return found;
}

int32_t NdxLeafWalk::Neighbour(const NdxPageView& view, uint32_t slot, NdxDirection direction) {
  if (direction == NdxDirection::kForward) return slot < view.Count() ? view.Child(slot + 1) : 0;
  return slot > 0 ? view.Child(slot - 1) : 0;
}

NdxStep NdxLeafWalk::Step(NdxDirection direction) {
  const int32_t* path = index_->path;
  int32_t below = index_->currentPage;
  for (uint32_t level = index_->pathDepth; level >= 1 && level < static_cast<uint32_t>(path[0]); --level) {
    const int32_t page = path[level];
    if (!reader_.Read(page, ancestor_)) return NdxStep::kFailed;
    const NdxPageView view(ancestor_, index_->header.keyLength);
    const int64_t slot = SlotOf(view, below, direction);
    // A root leaf is its own path; any other page must name the one below.
    if (slot < 0 && othersMayWrite_ && page != below) return NdxStep::kStale;
    const int32_t next = slot < 0 ? 0 : Neighbour(view, static_cast<uint32_t>(slot), direction);
    if (next != 0) {
      NdxPathCut(index_, static_cast<uint16_t>(level));
      index_->parentPage = page;
      if (!EnterChild(next)) return NdxStep::kFailed;
      return DescendFromHere(direction);
    }
    below = page;  // this subtree is exhausted in `direction`: go up one level
  }
  return NdxStep::kNone;
}

NdxStep NdxLeafWalk::SkipEmpty(NdxDirection direction) {
  while (Leaf().Count() == 0) {
    const NdxStep step = Step(direction);
    if (step != NdxStep::kLeaf) return step;
  }
  return NdxStep::kLeaf;
}

}  // namespace tblkit
