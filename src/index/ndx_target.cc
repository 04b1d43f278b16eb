#include "index/ndx_target.h"

#include <utility>

namespace tblkit {
namespace {

struct Level {
  int32_t page = 0;
  NdxNode node;
  uint32_t next = 0;          // the next entry to compare
  uint32_t slot = 0;          // the slot descended through last
  bool tailTaken = false;     // the step after the entries was made
  bool lastSearched = false;  // the last entry's subtree was entered among the entries
};

class Descent {
 public:
  Descent(NdxEditSession* session, const std::string& key, int32_t filter, NdxTarget* target)
      : session_(session), header_(session->header()), key_(key), filter_(filter), target_(target) {}

  int16_t Run() {
    session_->ForgetEntered();
    if (!Enter(header_.rootPage)) return NDX_ERR_READ;
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.node.leaf) {
        if (ScanLeaf(level)) return 0;
        if (stopped_) break;
        if (filter_ == 0) Keep(&lastLeaf_);
        levels_.pop_back();
        continue;
      }
      const uint32_t slot = NextSlot(level);
      if (slot == kNone) {
        levels_.pop_back();
        continue;
      }
      level.slot = slot;
      if (!Enter(level.node.ChildAt(slot))) return NDX_ERR_READ;
    }
    if (filter_ == 0) {
      if (lastLeaf_.leaf == 0) return NDX_ERR_READ;
      *target_ = std::move(lastLeaf_);
      target_->status = NDX_SEEK_EOF;
      target_->position = target_->leafNode.Count();
    } else {
      target_->status = NDX_SEEK_AFTER;  // not found
    }
    return 0;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  bool Enter(int32_t page) {
    Level level;
    level.page = page;
    if (!session_->ReadNode(page, &level.node)) return false;
    levels_.push_back(std::move(level));
    return true;
  }

  // True when the leaf ends the descent with a result.  Without a filter the
  // first key not less than the search key ends it; with a filter the
  // record's entry does, and so does a greater key unless an equal key of
  // another record came before it in this leaf (then the equal keys may go
  // on in the next leaf, and the walk goes on).
  bool ScanLeaf(const Level& level) {
    bool passedEqual = false;
    const uint32_t count = level.node.Count();
    for (uint32_t e = 0; e < count; ++e) {
      const NdxNodeEntry& entry = level.node.entries[e];
      const int order = NdxCompareNodeKeys(key_, entry.key, header_);
      if (filter_ == 0) {
        if (order <= 0) return Found(e, order == 0 ? NDX_SEEK_EXACT : NDX_SEEK_AFTER);
        continue;
      }
      if (order == 0) {
        if (entry.record == filter_) return Found(e, NDX_SEEK_EXACT);
        passedEqual = true;
      } else if (order < 0 && !passedEqual) {
        stopped_ = true;  // past the place the entry would have
        return false;
      }
    }
    return false;
  }

  uint32_t NextSlot(Level& level) {
    const uint32_t count = level.node.Count();
    while (level.next < count) {
      const uint32_t e = level.next++;
      if (NdxCompareNodeKeys(key_, level.node.entries[e].key, header_) > 0) continue;
      if (e + 1 == count) level.lastSearched = true;
      return e;
    }
    if (level.tailTaken) return kNone;
    level.tailTaken = true;
    if (level.node.continuation != 0) return count;
    if (count > 0 && !level.lastSearched) return count - 1;
    return kNone;
  }

  // The current stack as a target: its last level is the leaf.
  void Keep(NdxTarget* out) const {
    out->path.clear();
    for (size_t i = 0; i + 1 < levels_.size(); ++i) {
      out->path.push_back(NdxPathStep{levels_[i].page, levels_[i].node, levels_[i].slot});
    }
    out->leaf = levels_.back().page;
    out->leafNode = levels_.back().node;
  }

  bool Found(uint32_t entry, int16_t status) {
    target_->path.clear();
    for (size_t i = 0; i + 1 < levels_.size(); ++i) {
      target_->path.push_back(
          NdxPathStep{levels_[i].page, std::move(levels_[i].node), levels_[i].slot});
    }
    target_->leaf = levels_.back().page;
    target_->leafNode = std::move(levels_.back().node);
    target_->status = status;
    target_->position = entry;
    return true;
  }

  NdxEditSession* session_;
  const NdxHeader& header_;
  const std::string& key_;
  int32_t filter_;
  NdxTarget* target_;
  std::vector<Level> levels_;
  NdxTarget lastLeaf_;
  bool stopped_ = false;
};

}  // namespace

int16_t NdxFindTarget(NdxEditSession* session, const std::string& key, int32_t filter,
                      NdxTarget* target) {
  return Descent(session, key, filter, target).Run();
}

int16_t NdxFindRecordEntry(NdxEditSession* session, int32_t record, NdxTarget* target) {
  session->ForgetEntered();
  target->status = NDX_SEEK_AFTER;
  std::vector<int32_t> pending{session->header().rootPage};
  NdxNode node;
  while (!pending.empty()) {
    const int32_t page = pending.back();
    pending.pop_back();
    if (!session->ReadNode(page, &node)) return NDX_ERR_READ;
    if (node.leaf) {
      for (uint32_t e = 0; e < node.Count(); ++e) {
        if (node.entries[e].record != record) continue;
        target->leaf = page;
        target->leafNode = std::move(node);
        target->position = e;
        target->status = NDX_SEEK_EXACT;
        return 0;
      }
      continue;
    }
    for (uint32_t slot = node.Count() + 1; slot-- > 0;) {
      if (node.ChildAt(slot) != 0) pending.push_back(node.ChildAt(slot));
    }
  }
  return 0;
}

}  // namespace tblkit
