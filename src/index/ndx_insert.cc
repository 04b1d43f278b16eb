// Inserting a key: the leaf insertion, the remembered right edge of an
// exclusive open, and the choice of leaf for a duplicate key; splits are in
// ndx_split.cc.
//
// The tree keeps these invariants, which searches rely on:
//   - reading the leaves from left to right gives the keys in ascending order;
//   - the key of an interior entry is not below any key of its subtree.
//     Searches here also enter the last entry of a page without
//     continuation for a greater key (NdxNode::SlotIsBound), as files that
//     other writers grew need; maintenance still raises that key, as other
//     readers take every key as a bound;
//   - the root never moves (rootPage stays), and in a tree grown from an
//     empty index or a balanced build every leaf lies at the same depth:
//     pages split in two, and the tree gets a level only when its root does.
// Trees grown otherwise (with uneven depths) stay as they are and are
// maintained by the same rules.
//
// Insertion.  The new entry goes before the first greater key of the target
// leaf, so equal keys stay in insertion order within a leaf.  When it goes
// last, the parent's key for the leaf becomes the new key, and any key
// above that must bound the leaf is raised to it.  A full leaf splits.
//
// Write order.  The results of page writes are checked, and an operation
// stops at the first one that fails; a kill stops it anywhere, and there is
// no journal to finish it.  Every prefix of its writes leaves a
// tree that a search or walk finishes, with no page number at or past
// pageCount, no cycle, no entry reached twice and every leaf at its depth;
// the index then lacks the new key and, after a split cut off part way, the
// entries moved to new pages that nothing leads to yet; NdxReindex brings
// them back:
//   1. new pages, at the end of the file: nothing leads to them, and until
//      the header counts them they lie past pageCount, free space;
//   2. the header with the raised pageCount;
//   3. raised keys of upper pages: a greater bound is always sound;
//   4. for an insertion with room: the parent's key, then the leaf; for a
//      split: the pages that keep their number and the left half, from the
//      leaf up (each page that lost its right half then leads only to what
//      it still holds; the new right half is not reached yet, so no entry
//      is reached twice), and last the page that takes the topmost new page
//      or, for a split of the root, the root, which makes all of it
//      reachable at once.  The other order, a parent before the page that
//      divides, would let a walk reach the moved entries both in the old
//      page and in the new one.  In a split over several levels, a stop
//      after the page of level i is rewritten and before its parent is
//      leaves level i's new right half unreachable, with what it holds of
//      the levels below; everything else is reachable once.
#include "index/ndx_insert.h"

#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/ndx_page.h"
#include "index/ndx_split.h"
#include "index/ndx_write_plan.h"
#include "os/c_file.h"
#include "os/coding.h"

namespace tblkit {
namespace {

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
    const bool aboveAll =
        target.status == NDX_SEEK_EOF && at == leaf.Count() && (remembered || AbovePath(target));
    const int16_t result = leaf.Count() >= header_.keysPerPage
                               ? NdxSplitForEntry(session_, &target, at, NewEntry())
                               : InsertWithRoom(&target, at);
    if (result != 0) return result;
    Position(target);
    // With `aboveAll` (the key went last, above every key on the way) the
    // way down to it is the new right edge.
    if (aboveAll) KeepRightEdge(std::move(target));
    return 0;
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

  int16_t InsertWithRoom(NdxTarget* target, uint32_t at) {
    NdxNode& leaf = target->leafNode;
    const bool last = at == leaf.Count();
    leaf.entries.insert(leaf.entries.begin() + at, NewEntry());
    WritePlan plan(session_);
    if (last && !target->path.empty()) {
      std::vector<NdxPathStep>& path = target->path;
      const std::vector<bool> raised = NdxRaiseBounds(header_, key_, &path, path.size() - 1);
      for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (raised[i]) plan.AddInPlace(path[i].page, path[i].node);
      }
      NdxPathStep& parent = path.back();
      if (parent.slot < parent.node.Count() && parent.node.entries[parent.slot].key != key_) {
        parent.node.entries[parent.slot].key = key_;
        plan.AddInPlace(parent.page, parent.node);
      }
    }
    plan.AddInPlace(target->leaf, leaf);
    if (!plan.Commit()) return NDX_ERR_WRITE;
    target->position = at;
    return 0;
  }

  // Leaves the index on the new entry, in the leaf at the end of the way
  // down (the root alone when the root is the leaf).
  void Position(const NdxTarget& way) {
    index_->currentPage = way.leaf;
    index_->entryRecord = record_;
    index_->parentPage = way.path.empty() ? 0 : way.path.back().page;
    int32_t* path = index_->path;
    if (path == nullptr) return;
    for (int32_t s = 1; s < path[0]; ++s) path[s] = 0;
    index_->pathDepth = 0;
    if (way.path.empty()) {
      NdxPathRecord(index_, header_.rootPage);
      return;
    }
    // The pages of one way down are distinct, so each goes to the slot after
    // the one before, where NdxPathRecord would put it; only a path too
    // short for them is left to it, to grow.
    for (size_t i = 0; i < way.path.size(); ++i) {
      const int32_t slot = static_cast<int32_t>(i) + 1;
      if (slot < index_->path[0]) {
        index_->path[slot] = way.path[i].page;
        index_->pathDepth = static_cast<uint16_t>(slot);
      } else {
        NdxPathRecord(index_, way.path[i].page);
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
