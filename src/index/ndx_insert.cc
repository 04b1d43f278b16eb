// Inserting a key: the leaf insertion, the split of a full leaf and the
// update of its parent.
//
// The tree keeps these invariants, which searches rely on:
//   - reading the leaves from left to right gives the keys in ascending order;
//   - the key of an interior entry is not below any key of its subtree,
//     except for the last entry of a page without continuation, which
//     searches enter whatever its key (NdxNode::SlotIsBound).
// The root never moves, and interior pages never split: a full parent gets
// a new two-entry page in place of the leaf that split, one level deeper.
//
// Insertion.  The new entry goes before the first greater key of the target
// leaf, so equal keys stay in insertion order within a leaf.  When it goes
// last, the parent's key for the leaf becomes the new key, and any key
// above that must bound the leaf is raised to it.
//
// Split of a full leaf of n entries: the left page keeps the leaf's number
// and the first n / 2 entries, or n / 2 + 1 when the new entry sorts before
// the (n / 2)th; the right page, new, takes the rest.  The parent then
//   A. has room and holds the leaf as a keyed entry: the leaf's key becomes
//      the left page's last key and (right page, its last key) follows it;
//   B. is full, has no continuation and holds the leaf as its last entry:
//      the leaf's key becomes the left page's last key and the right page
//      becomes the continuation;
//   C. otherwise: a new interior page holds (left, its last key) and (right,
//      its last key) and takes the leaf's place in the parent.
// A root that is a leaf is rewritten in place as the two-entry interior page
// over two new pages that hold the halves, so rootPage stays the same.
//
// Write order.  The results of page writes are checked, and an operation
// stops at the first one that fails.  Every prefix of its writes leaves a
// tree that a search or walk finishes, with no page number at or past
// pageCount and no cycle; the index then lacks the new key (after a failed
// split, also the keys of the right half), and NdxReindex brings it back:
//   1. new pages, at the end of the file (nothing leads to them yet);
//   2. the header with the raised pageCount;
//   3. raised keys of upper pages (a greater bound is always sound);
//   4. for an insertion with room: the parent's key, then the leaf; for a
//      split: the left page (the right half is then unreachable, never
//      reached twice), then the parent that leads to the new pages.
#include "index/ndx_insert.h"

#include <iterator>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/ndx_page.h"
#include "os/c_file.h"
#include "os/coding.h"

namespace tblkit {
namespace {

class WritePlan {
 public:
  void AddNew(int32_t page, NdxNode node) { newPages_.emplace_back(page, std::move(node)); }
  void AddInPlace(int32_t page, const NdxNode& node) { inPlace_.emplace_back(page, node); }

  bool Commit(NdxEditSession* session) const {
    for (const auto& [page, node] : newPages_) {
      if (!session->WriteNode(page, node)) return false;
    }
    if (!newPages_.empty() && !session->WriteHeader()) return false;
    for (const auto& [page, node] : inPlace_) {
      if (!session->WriteNode(page, node)) return false;
    }
    return true;
  }

 private:
  std::vector<std::pair<int32_t, NdxNode>> newPages_;
  std::vector<std::pair<int32_t, NdxNode>> inPlace_;
};

// The rightmost leaf and the path to it, as the last insertion above every
// key of an index left them, for an open that no other open can write.
// Such an insertion went down the last slot of every page, its key above
// every key on the way, and left no key on the path above it.  A next key
// above it would take the same way (the descent enters the first entry
// whose key is not below the key, and none is), so while the open has
// written nothing else since (FileVersion) and the tree has not grown a page,
// it goes to the same leaf without the descent: rising keys need not read
// and decode every level of the tree's right edge again.
struct RightEdge {
  uint64_t version = 0;
  int32_t rootPage = 0;
  int32_t pageCount = 0;
  std::string lastKey;
  NdxTarget target;
};

std::unordered_map<int16_t, RightEdge>& RightEdges() {
  static std::unordered_map<int16_t, RightEdge> edges;
  return edges;
}

class Inserter {
 public:
  Inserter(NdxEditSession* session, const void* item)
      : session_(session), index_(session->index()), header_(session->header()) {
    const auto* bytes = static_cast<const char*>(item);
    key_.assign(bytes, header_.keyLength);
    record_ = GetI32(bytes + header_.keyLength);
  }

  int16_t Run() {
    NdxTarget target;
    const bool remembered = TakeRightEdge(&target);
    if (!remembered) {
      const int16_t status = NdxFindTarget(session_, key_, 0, &target);
      if (status != 0) return status;
      if (target.status == NDX_SEEK_EXACT) NdxAdjustDuplicate(session_, key_, &target);
    }
    uint32_t at = 0;
    const NdxNode& leaf = target.leafNode;
    while (at < leaf.Count() && Compare(key_, leaf.entries[at].key) >= 0) ++at;
    const bool aboveAll = target.status == NDX_SEEK_EOF && at == leaf.Count() && (remembered || AbovePath(target));
    if (leaf.Count() >= header_.keysPerPage) return Split(&target, at, aboveAll);
    const int16_t result = InsertWithRoom(&target, at);
    if (result == 0 && aboveAll) KeepRightEdge(std::move(target));
    return result;
  }

 private:
  int Compare(const std::string& a, const std::string& b) const {
    return NdxCompareNodeKeys(a, b, header_);
  }

  NdxNodeEntry NewEntry() const { return NdxNodeEntry{0, record_, key_}; }

  // The remembered right edge, when this key goes there (see RightEdge);
  // the open forgets it either way.
  bool TakeRightEdge(NdxTarget* target) {
    auto it = RightEdges().find(index_->indexFile);
    if (it == RightEdges().end()) return false;
    RightEdge edge = std::move(it->second);
    RightEdges().erase(it);
    const uint64_t version = FileVersion(index_->indexFile);
    if (version == 0 || edge.version != version || edge.rootPage != header_.rootPage ||
        edge.pageCount != header_.pageCount || Compare(key_, edge.lastKey) <= 0) {
      return false;
    }
    *target = std::move(edge.target);
    target->status = NDX_SEEK_EOF;
    target->position = target->leafNode.Count();
    return true;
  }

  // True when the key is above every key of every page on the target's path
  // (the descent went down the last slot of each without entering another).
  bool AbovePath(const NdxTarget& target) const {
    for (const NdxPathStep& step : target.path) {
      for (const NdxNodeEntry& entry : step.node.entries) {
        if (Compare(key_, entry.key) <= 0) return false;
      }
    }
    return true;
  }

  void KeepRightEdge(NdxTarget&& target) {
    const uint64_t version = FileVersion(index_->indexFile);
    if (version == 0) return;
    try {
      RightEdge& edge = RightEdges()[index_->indexFile];
      edge.version = version;
      edge.rootPage = header_.rootPage;
      edge.pageCount = header_.pageCount;
      edge.lastKey = key_;
      edge.target = std::move(target);
    } catch (const std::bad_alloc&) {
      RightEdges().erase(index_->indexFile);
    }
  }

  // Raises to the new key every binding key of path[0 .. upto) that is
  // below it, adding each changed page to the plan.
  void RaiseBounds(NdxTarget* target, size_t upto, WritePlan* plan) const {
    for (size_t i = 0; i < upto; ++i) {
      NdxPathStep& step = target->path[i];
      if (!step.node.SlotIsBound(step.slot)) continue;
      std::string& bound = step.node.entries[step.slot].key;
      if (Compare(bound, key_) >= 0) continue;
      bound = key_;
      plan->AddInPlace(step.page, step.node);
    }
  }

  size_t Above(const NdxTarget& target) const {
    return target.path.empty() ? 0 : target.path.size() - 1;
  }

  int16_t InsertWithRoom(NdxTarget* target, uint32_t at) {
    NdxNode& leaf = target->leafNode;
    const bool last = at == leaf.Count();
    leaf.entries.insert(leaf.entries.begin() + at, NewEntry());
    WritePlan plan;
    if (last && !target->path.empty()) {
      RaiseBounds(target, Above(*target), &plan);
      NdxPathStep& parent = target->path.back();
      if (parent.slot < parent.node.Count() && parent.node.entries[parent.slot].key != key_) {
        parent.node.entries[parent.slot].key = key_;
        plan.AddInPlace(parent.page, parent.node);
      }
    }
    plan.AddInPlace(target->leaf, leaf);
    if (!Commit(plan)) return NDX_ERR_WRITE;
    std::vector<int32_t> pages;
    for (const NdxPathStep& step : target->path) pages.push_back(step.page);
    Position(pages, target->leaf);
    return 0;
  }

  // With `aboveAll` (the key goes last, above every key on the way), the
  // right half and the way to it become the remembered right edge.
  int16_t Split(NdxTarget* target, uint32_t at, bool aboveAll) {
    // Splits make pages of two entries: keys too long for two a page
    // (over 244 bytes, which no index this library creates has) cannot split.
    if (header_.keysPerPage < 2) return NDX_ERR_WRITE;
    std::vector<NdxNodeEntry> all = std::move(target->leafNode.entries);
    all.insert(all.begin() + at, NewEntry());
    const uint32_t n = static_cast<uint32_t>(all.size()) - 1;
    uint32_t leftCount = n / 2 + (at < n / 2 ? 1 : 0);
    if (leftCount == 0) leftCount = 1;  // one entry a page: one for each half
    NdxNode left, right;
    left.entries.assign(std::make_move_iterator(all.begin()),
                        std::make_move_iterator(all.begin() + leftCount));
    right.entries.assign(std::make_move_iterator(all.begin() + leftCount),
                         std::make_move_iterator(all.end()));
    const bool inLeft = at < leftCount;
    const std::string leftBound = left.entries.back().key;
    const std::string rightBound = right.entries.back().key;
    if (target->path.empty()) {
      return SplitRoot(target->leaf, std::move(left), std::move(right), leftBound, rightBound,
                       inLeft);
    }

    WritePlan plan;
    NdxPathStep& parentStep = target->path.back();
    NdxNode& parent = parentStep.node;
    const uint32_t slot = parentStep.slot;
    int32_t rightPage = 0, newPage = 0;
    if (!AddPage(&rightPage)) return NDX_ERR_WRITE;
    NdxNode between;
    if (parent.Count() + 1 <= header_.keysPerPage && slot < parent.Count()) {
      parent.entries[slot].key = leftBound;
      parent.entries.insert(parent.entries.begin() + slot + 1, NdxNodeEntry{rightPage, 0, rightBound});
    } else if (parent.Count() >= header_.keysPerPage && parent.continuation == 0 &&
               slot + 1 == parent.Count()) {
      parent.entries[slot].key = leftBound;
      parent.continuation = rightPage;
    } else {
      if (!AddPage(&newPage)) return NDX_ERR_WRITE;
      between.leaf = false;
      between.entries = {NdxNodeEntry{target->leaf, 0, leftBound},
                         NdxNodeEntry{rightPage, 0, rightBound}};
      const bool bound = parent.SlotIsBound(slot);
      if (slot < parent.Count()) {
        parent.entries[slot].child = newPage;
      } else {
        parent.continuation = newPage;
      }
      if (bound && Compare(parent.entries[slot].key, rightBound) < 0) {
        parent.entries[slot].key = rightBound;
      }
    }
    RaiseBounds(target, Above(*target), &plan);
    const bool edge = aboveAll && !inLeft;
    NdxNode rightEdgeLeaf, rightEdgeBetween;
    if (edge) {
      rightEdgeLeaf = right;
      rightEdgeBetween = between;
    }
    plan.AddNew(rightPage, std::move(right));
    if (newPage != 0) plan.AddNew(newPage, std::move(between));
    plan.AddInPlace(target->leaf, left);
    plan.AddInPlace(parentStep.page, parent);
    if (!Commit(plan)) return NDX_ERR_WRITE;

    std::vector<int32_t> pages;
    for (const NdxPathStep& step : target->path) pages.push_back(step.page);
    if (newPage != 0) pages.push_back(newPage);
    Position(pages, inLeft ? target->leaf : rightPage);
    if (edge) {
      // The way to the right half: the parent's last slot, now the new
      // entry (A), the continuation (B), or the new page's second entry (C).
      if (newPage != 0) {
        target->path.push_back(NdxPathStep{newPage, std::move(rightEdgeBetween), 1});
      } else if (parent.continuation == rightPage) {
        parentStep.slot = parent.Count();
      } else {
        parentStep.slot = slot + 1;
      }
      target->leaf = rightPage;
      target->leafNode = std::move(rightEdgeLeaf);
      KeepRightEdge(std::move(*target));
    }
    return 0;
  }

  int16_t SplitRoot(int32_t root, NdxNode left, NdxNode right, const std::string& leftBound,
                    const std::string& rightBound, bool inLeft) {
    int32_t leftPage = 0, rightPage = 0;
    if (!AddPage(&leftPage) || !AddPage(&rightPage)) return NDX_ERR_WRITE;
    NdxNode top;
    top.leaf = false;
    top.entries = {NdxNodeEntry{leftPage, 0, leftBound}, NdxNodeEntry{rightPage, 0, rightBound}};
    WritePlan plan;
    plan.AddNew(leftPage, std::move(left));
    plan.AddNew(rightPage, std::move(right));
    plan.AddInPlace(root, top);
    if (!Commit(plan)) return NDX_ERR_WRITE;
    Position({root}, inLeft ? leftPage : rightPage);
    return 0;
  }

  bool AddPage(int32_t* page) {
    if (session_->AddPage(page)) return true;
    index_->header.pageCount = session_->storedPageCount();
    return false;
  }

  // Writes the plan; when it fails before the header was written, the
  // header copy's pageCount goes back to the file's.
  bool Commit(const WritePlan& plan) {
    if (plan.Commit(session_)) return true;
    index_->header.pageCount = session_->storedPageCount();
    return false;
  }

  // Leaves the index on the new entry: `pages` are the interior pages from
  // the root down to the parent of `leaf`, empty when the root is the leaf.
  void Position(const std::vector<int32_t>& pages, int32_t leaf) {
    index_->currentPage = leaf;
    index_->entryRecord = record_;
    index_->parentPage = pages.empty() ? 0 : pages.back();
    int32_t* path = index_->path;
    if (path == nullptr) return;
    for (int32_t s = 1; s < path[0]; ++s) path[s] = 0;
    index_->pathDepth = 0;
    if (pages.empty()) {
      NdxPathRecord(index_, header_.rootPage);
      return;
    }
    // The pages of one way down are distinct, so each goes to the slot after
    // the one before, where NdxPathRecord would put it; only a path too
    // short for them is left to it, to grow.
    for (size_t i = 0; i < pages.size(); ++i) {
      const int32_t slot = static_cast<int32_t>(i) + 1;
      if (slot < index_->path[0]) {
        index_->path[slot] = pages[i];
        index_->pathDepth = static_cast<uint16_t>(slot);
      } else {
        NdxPathRecord(index_, pages[i]);
      }
    }
  }

  NdxEditSession* session_;
  NdxIndex* index_;
  const NdxHeader& header_;
  std::string key_;
  int32_t record_ = 0;
};

}  // namespace

int16_t NdxInsertInSession(NdxEditSession* session, const void* item) {
  return Inserter(session, item).Run();
}

int16_t NdxAdjustDuplicate(NdxEditSession* session, const std::string& key, NdxTarget* target) {
  if (target->path.empty()) return 0;
  const NdxHeader& header = session->header();
  const size_t parentAt = target->path.size() - 1;
  const NdxNode& parent = target->path[parentAt].node;
  const uint32_t found = target->path[parentAt].slot;
  // The last keyed entry from the end down to the second whose key is not
  // greater than the new key.
  uint32_t chosen = 0;
  for (uint32_t e = parent.Count(); e-- > 1;) {
    if (NdxCompareNodeKeys(parent.entries[e].key, key, header) <= 0) {
      chosen = e;
      break;
    }
  }
  if (chosen == 0 || chosen == found) return 0;
  // An earlier leaf may take the key at its end only when it is the leaf
  // just before the one holding the equal keys and those keys start that
  // leaf: its keys are then all smaller, and the next key is equal.
  if (chosen < found && !(chosen + 1 == found && target->position == 0)) return 0;

  session->ForgetEntered();
  for (const NdxPathStep& step : target->path) session->MarkEntered(step.page);
  session->MarkEntered(target->leaf);
  std::vector<NdxPathStep> steps;
  int32_t page = parent.entries[chosen].child;
  NdxNode node;
  for (;;) {
    if (!session->ReadNode(page, &node)) return 0;
    if (node.leaf) break;
    const uint32_t slot = node.continuation != 0 ? node.Count() : node.Count() - 1;
    const int32_t child = node.ChildAt(slot);
    steps.push_back(NdxPathStep{page, std::move(node), slot});
    page = child;
  }
  // A later leaf takes it only when it holds nothing but equal keys.
  if (chosen > found &&
      (node.Count() == 0 || NdxCompareNodeKeys(node.entries.front().key, key, header) != 0 ||
       NdxCompareNodeKeys(node.entries.back().key, key, header) != 0)) {
    return 0;
  }
  target->path[parentAt].slot = chosen;
  for (NdxPathStep& step : steps) target->path.push_back(std::move(step));
  target->leaf = page;
  target->leafNode = std::move(node);
  target->position = target->leafNode.Count();
  return 0;
}

void NdxForgetInsertions(int16_t indexFile) { RightEdges().erase(indexFile); }

}  // namespace tblkit
