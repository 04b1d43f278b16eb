// Splits: a full leaf divides in two, and each page above that has to take
// a new page and cannot divides the same way, up to the root, so the tree
// stays a B-tree: every leaf at the same depth, one level more only when
// the root splits.
//
// Division of a full page of n keyed entries, the new one placed among
// them: the page keeps its number and the first n / 2 entries, or n / 2 + 1
// when the new entry sorts before the (n / 2)th; a new page at pageCount
// takes the rest, and the continuation when there is one.  For a leaf of 28
// ten-byte keys that is 14 and 15 entries, or 15 and 14.  The new entry of
// an interior page that divides (D below) is the right half of the split
// below, after the slot that led to it, or, when that slot was the
// continuation, the left half, after the keyed entries, the right half
// becoming the continuation.  The key of an interior half for its parent:
// for the left half the key of its last entry (an entry that bounds its
// subtree: only the page's last entry may have been left unbounded by an
// earlier writer, and it always goes right); for the right half the key the
// parent had for the whole page, raised to the new key on the way down.
//
// The parent of a page that split, holding it in slot s, then
//   A. has room and holds it as a keyed entry: the entry's key becomes the
//      left half's key and (right half, its key) follows it;
//   B. is full, has no continuation and holds it as its last entry: the
//      entry's key becomes the left half's key and the right half becomes
//      the continuation;
//   C. has room and holds it as its continuation: (left half, its key) is
//      added as the last keyed entry and the right half becomes the
//      continuation;
//   D. otherwise (it is full): takes the new page as in A or C, one entry
//      over its room, and divides as above; its own parent goes on the
//      same way.
// The root keeps its number: a root that divides is rewritten in place over
// two new pages that hold its halves, as two keyed entries when it was a
// leaf (the page above a leaf keeps its last key at the leaf's last key),
// as one keyed entry and the continuation when it was interior (keys above
// the leaves' parents are only raised, and a continuation needs none, so
// rising keys rewrite no page above the leaf's parent).
//
// Writes (WritePlan): the new pages, the header, the raised keys of the
// pages above the split, then the pages rewritten in place from the leaf up
// to the page that took the last new page, or the root.
#include "index/ndx_split.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "index/ndx_write_plan.h"

namespace tblkit {
namespace {

// The two halves of a page that split, as its parent takes them.
struct Halves {
  int32_t left = 0, right = 0;  // page numbers: the page's own, and the new one
  std::string leftKey, rightKey;
  bool wayRight = false;  // the new entry lies below the right half
};

// Entries kept by the page that divides: n / 2, or one more when the new
// entry (at `at`) goes before the (n / 2)th; at least one.
uint32_t LeftCount(uint32_t n, uint32_t at) {
  const uint32_t count = n / 2 + (at < n / 2 ? 1 : 0);
  return count == 0 ? 1 : count;
}

void DivideEntries(std::vector<NdxNodeEntry>* all, uint32_t leftCount, NdxNode* left,
                   NdxNode* right) {
  left->entries.assign(std::make_move_iterator(all->begin()),
                       std::make_move_iterator(all->begin() + leftCount));
  right->entries.assign(std::make_move_iterator(all->begin() + leftCount),
                        std::make_move_iterator(all->end()));
}

// The root over the halves it divided into: a root that was a leaf gets two
// keyed entries, an interior root one keyed entry and its right half as the
// continuation, so that the way to the greatest keys goes through
// continuations, whose keys are never raised (see NdxRaiseBounds).
NdxNode RootOver(const Halves& halves, bool leafHalves) {
  NdxNode top;
  top.leaf = false;
  top.entries = {NdxNodeEntry{halves.left, 0, halves.leftKey}};
  if (leafHalves) {
    top.entries.push_back(NdxNodeEntry{halves.right, 0, halves.rightKey});
  } else {
    top.continuation = halves.right;
  }
  return top;
}

class Splitter {
 public:
  Splitter(NdxEditSession* session, NdxTarget* target, uint32_t at, NdxNodeEntry entry)
      : session_(session),
        header_(session->header()),
        target_(target),
        at_(at),
        entry_(std::move(entry)),
        plan_(session) {}

  int16_t Run() {
    // Splits make pages of two entries: keys too long for two a page
    // (over 244 bytes, which no index this library creates has) cannot split.
    if (header_.keysPerPage < 2) return NDX_ERR_WRITE;
    std::vector<NdxPathStep>& path = target_->path;
    const std::string key = entry_.key;
    std::vector<NdxNodeEntry> all = std::move(target_->leafNode.entries);
    all.insert(all.begin() + at_, std::move(entry_));
    const uint32_t leftCount = LeftCount(static_cast<uint32_t>(all.size()) - 1, at_);
    NdxNode left, right;
    DivideEntries(&all, leftCount, &left, &right);
    Halves halves{target_->leaf, 0, left.entries.back().key, right.entries.back().key,
                  at_ >= leftCount};
    target_->position = halves.wayRight ? at_ - leftCount : at_;
    if (path.empty()) return SplitRoot(std::move(left), std::move(right), &halves);

    if (!plan_.AddPage(&halves.right)) return NDX_ERR_WRITE;
    const std::vector<bool> raised = NdxRaiseBounds(header_, key, &path, path.size() - 1);
    target_->leaf = halves.wayRight ? halves.right : halves.left;
    target_->leafNode = halves.wayRight ? right : left;
    plan_.AddNew(halves.right, std::move(right));
    cascade_.emplace_back(halves.left, std::move(left));

    size_t level = path.size();
    bool rootSplit = false;
    while (level-- > 0) {
      if (Take(&path[level], halves)) break;
      const int16_t status = DivideParent(level, &halves);
      if (status != 0) return status;
      if (level == 0) rootSplit = true;
    }
    // The pages above the one that took the split only had keys raised.
    const size_t top = rootSplit ? 0 : level;
    for (size_t i = 0; i < top; ++i) {
      if (raised[i]) plan_.AddInPlace(path[i].page, path[i].node);
    }
    for (auto& [page, node] : cascade_) plan_.AddInPlace(page, std::move(node));
    if (!plan_.Commit()) return NDX_ERR_WRITE;
    // The way down: unchanged above `top`, then the pages the split left.
    path.resize(top);
    std::move(way_.rbegin(), way_.rend(), std::back_inserter(path));
    target_->status = NDX_SEEK_EXACT;
    return 0;
  }

 private:
  // Cases A, B and C: the parent takes the halves without dividing; false
  // when it is full and must divide (D).
  bool Take(NdxPathStep* step, const Halves& halves) {
    NdxNode& parent = step->node;
    const uint32_t s = step->slot;
    const uint32_t count = parent.Count();
    const bool room = count + 1 <= header_.keysPerPage;
    if (room && s < count) {  // A
      parent.entries[s].key = halves.leftKey;
      parent.entries.insert(parent.entries.begin() + s + 1,
                            NdxNodeEntry{halves.right, 0, halves.rightKey});
      step->slot = halves.wayRight ? s + 1 : s;
    } else if (!room && parent.continuation == 0 && s + 1 == count) {  // B
      parent.entries[s].key = halves.leftKey;
      parent.continuation = halves.right;
      step->slot = halves.wayRight ? count : s;
    } else if (room && s == count) {  // C
      parent.entries.push_back(NdxNodeEntry{halves.left, 0, halves.leftKey});
      parent.continuation = halves.right;
      step->slot = halves.wayRight ? count + 1 : count;
    } else {
      return false;
    }
    way_.push_back(*step);
    cascade_.emplace_back(step->page, parent);
    return true;
  }

  // Case D: path[level] takes the halves one entry over its room and
  // divides; *halves becomes its own halves.  The root divides into two new
  // pages under itself.
  int16_t DivideParent(size_t level, Halves* halves) {
    NdxPathStep& step = target_->path[level];
    NdxNode& page = step.node;
    const uint32_t s = step.slot;
    const uint32_t n = page.Count();
    std::vector<NdxNodeEntry> all = std::move(page.entries);
    int32_t continuation = page.continuation;
    uint32_t added, wayAt;  // the new keyed entry; the slot leading to the new entry
    if (s < n) {
      all[s].key = halves->leftKey;
      all.insert(all.begin() + s + 1, NdxNodeEntry{halves->right, 0, halves->rightKey});
      added = s + 1;
      wayAt = halves->wayRight ? s + 1 : s;
    } else {
      all.push_back(NdxNodeEntry{halves->left, 0, halves->leftKey});
      continuation = halves->right;
      added = n;
      wayAt = halves->wayRight ? n + 1 : n;  // n + 1: the continuation
    }
    const uint32_t leftCount = LeftCount(n, added);
    NdxNode left, right;
    left.leaf = right.leaf = false;
    DivideEntries(&all, leftCount, &left, &right);
    right.continuation = continuation;
    Halves mine{step.page, 0, left.entries.back().key, right.entries.back().key,
                wayAt >= leftCount};
    if (level > 0) {
      const NdxPathStep& above = target_->path[level - 1];
      if (above.slot < above.node.Count()) mine.rightKey = above.node.entries[above.slot].key;
    }
    const uint32_t waySlot = mine.wayRight ? wayAt - leftCount : wayAt;
    if (level == 0) {
      *halves = std::move(mine);
      return SplitRoot(std::move(left), std::move(right), halves, waySlot);
    }
    if (!plan_.AddPage(&mine.right)) return NDX_ERR_WRITE;
    way_.push_back(
        NdxPathStep{mine.wayRight ? mine.right : mine.left, mine.wayRight ? right : left, waySlot});
    plan_.AddNew(mine.right, std::move(right));
    cascade_.emplace_back(mine.left, std::move(left));
    *halves = std::move(mine);
    return 0;
  }

  // The root divided into `left` and `right`: both go to new pages and the
  // root page becomes the two-entry page over them.  For a root that is a
  // leaf this is the whole split and is written here; for an interior root
  // the way continues in the half at `waySlot`, and Run writes the plan.
  int16_t SplitRoot(NdxNode left, NdxNode right, Halves* halves, uint32_t waySlot = 0) {
    const int32_t root = header_.rootPage;
    const bool leafRoot = target_->path.empty();
    if (!plan_.AddPage(&halves->left) || !plan_.AddPage(&halves->right)) return NDX_ERR_WRITE;
    const int32_t wayPage = halves->wayRight ? halves->right : halves->left;
    NdxNode top = RootOver(*halves, leafRoot);
    if (leafRoot) {
      target_->leaf = wayPage;
      target_->leafNode = halves->wayRight ? right : left;
    } else {
      way_.push_back(NdxPathStep{wayPage, halves->wayRight ? right : left, waySlot});
    }
    way_.push_back(NdxPathStep{root, top, halves->wayRight ? 1u : 0u});  // 1: entry or continuation
    plan_.AddNew(halves->left, std::move(left));
    plan_.AddNew(halves->right, std::move(right));
    cascade_.emplace_back(root, std::move(top));
    if (!leafRoot) return 0;
    for (auto& [page, node] : cascade_) plan_.AddInPlace(page, std::move(node));
    if (!plan_.Commit()) return NDX_ERR_WRITE;
    target_->path.assign(way_.begin(), way_.end());
    target_->status = NDX_SEEK_EXACT;
    return 0;
  }

  NdxEditSession* session_;
  const NdxHeader& header_;
  NdxTarget* target_;
  uint32_t at_;
  NdxNodeEntry entry_;
  WritePlan plan_;
  // Pages rewritten in place by the split, from the leaf up.
  std::vector<std::pair<int32_t, NdxNode>> cascade_;
  // The way down to the new entry through the pages the split changed, from
  // the leaf's parent up.
  std::vector<NdxPathStep> way_;
};

}  // namespace

std::vector<bool> NdxRaiseBounds(const NdxHeader& header, const std::string& key,
                                 std::vector<NdxPathStep>* path, size_t upto) {
  std::vector<bool> raised(path->size(), false);
  for (size_t i = 0; i < upto; ++i) {
    NdxPathStep& step = (*path)[i];
    if (step.slot >= step.node.Count()) continue;  // the continuation has no key
    std::string& bound = step.node.entries[step.slot].key;
    if (NdxCompareNodeKeys(bound, key, header) >= 0) continue;
    bound = key;
    raised[i] = true;
  }
  return raised;
}

int16_t NdxSplitForEntry(NdxEditSession* session, NdxTarget* target, uint32_t at,
                         NdxNodeEntry entry) {
  return Splitter(session, target, at, std::move(entry)).Run();
}

}  // namespace tblkit
