// Ordered navigation through the controlling index: NdxTop, NdxBottom and
// NdxSkip, which DbfTop, DbfBottom and DbfSkip hand over to.
//
// The position of an index is (currentPage, entryRecord): the entry of that
// leaf whose record is entryRecord.  Each call that lands on an entry moves
// the table to its record with DbfGoDirect, which does not touch the index.
//
// NdxTop and NdxBottom step on past leaves without entries to the nearest
// key (a chain a build writes can end in an empty page, and maintenance can
// empty a first or last leaf); only an index without any key leaves
// entryRecord 0 and the table where it was.  A status of 0 means the table
// stands on the entry's record.
//
// An index other opens may write is read under the shared lock of its
// maintenance byte, one lock for each call that reads it
// (ndx_shared_read.h).  Such a walk takes one entry at a time and notes
// each in the walk mark.  The entries after its own in the leaf it last
// read under the lock it takes from the mark's copy of that leaf, with no
// lock and no read; past them it locks, reads, and where the tree changed
// since, finds its place again first:
//   - its entry still in the leaf it stands on, under its key: nothing to do;
//   - the entry elsewhere under that key (a split moved it): a search for
//     the key and record gives the leaf and a path that leads to it;
//   - the entry gone (the record took another key): the walk goes on among
//     the entries of that key, past those it already reached in its
//     direction, or else to the neighbouring key;
//   - a page of the path no longer naming the page below (kStale): a search
//     for the entry at hand renews the path.
// So a walk reaches every entry whose key did not change during it exactly
// once, in key order, and ends only after the last key.  Equal keys lie in
// no fixed order, which is why the mark lists the records passed.
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/ndx_key.h"
#include "index/ndx_leaf_walk.h"
#include "index/ndx_order.h"
#include "index/ndx_search.h"
#include "index/ndx_shared_read.h"
#include "os/coding.h"
#include "table/table_internal.h"

namespace tblkit {
namespace {

// Lands on entry `entry` of the walk's current leaf.  0, or -1 when the
// table cannot be positioned on its record.
int16_t Land(DbfTable* table, NdxIndex* index, const NdxLeafWalk& walk, uint32_t entry) {
  index->entryRecord = walk.Leaf().Record(entry);
  return DbfGoDirect(table, index->entryRecord) < 0 ? DBF_ERR_FAILED : 0;
}

// Land, and for an index others may write, the mark follows.
int16_t LandMarked(DbfTable* table, NdxIndex* index, const NdxLeafWalk& walk, uint32_t entry,
                   bool marked) {
  const int16_t status = Land(table, index, walk, entry);
  if (marked) NdxMarkEntry(index, walk.Leaf().Key(entry));
  return status;
}

// NdxTop (forward) and NdxBottom (backward): the first or last key.
int16_t GoToEnd(DbfTable* table, NdxIndex* index, NdxDirection direction, bool marked) {
  NdxLeafWalk walk(index);
  if (walk.DescendFromRoot(direction) != NdxStep::kLeaf) return DBF_ERR_FAILED;
  const NdxStep found = walk.SkipEmpty(direction);
  if (found == NdxStep::kFailed) return DBF_ERR_FAILED;
  if (found == NdxStep::kNone) {
    index->entryRecord = 0;  // no key at all: the table stays where it is
    return 0;
  }
  const uint32_t count = walk.Leaf().Count();
  const bool forward = direction == NdxDirection::kForward;
  return LandMarked(table, index, walk, forward ? 0 : count - 1, marked);
}

// The entry of the current leaf that holds the current record, or -1.  A
// damaged leaf may name a record twice: moving forward counts from the last
// such entry and backward from the first, so that repeated moves in one
// direction never come back to the same entry.
int64_t CurrentEntry(const NdxIndex* index, const NdxPageView& leaf, bool forward) {
  if (index->entryRecord < 1) return -1;
  int64_t found = -1;
  for (uint32_t e = 0; e < leaf.Count(); ++e) {
    if (leaf.Record(e) != index->entryRecord || leaf.Child(e) != 0) continue;
    found = e;
    if (!forward) break;
  }
  return found;
}

int16_t Skip(DbfTable* table, NdxIndex* index, int32_t count) {
  NdxLeafWalk walk(index);
  if (!walk.StartAtCurrent()) return DBF_ERR_FAILED;
  const int64_t at = CurrentEntry(index, walk.Leaf(), count > 0);
  if (at < 0) return DBF_EOF;  // on no entry (a search found nothing, or the entry has gone)
  int64_t target = at + count;
  const int64_t here = walk.Leaf().Count();
  if (target >= 0 && target < here) return Land(table, index, walk, static_cast<uint32_t>(target));
  const NdxDirection direction = target < 0 ? NdxDirection::kBackward : NdxDirection::kForward;
  if (direction == NdxDirection::kForward) target -= here;
  for (;;) {
    const NdxStep step = walk.Step(direction);
    if (step == NdxStep::kFailed || step == NdxStep::kStale) return DBF_ERR_FAILED;
    if (step == NdxStep::kNone) {
      // Past the last key the index goes to it as NdxBottom does, before
      // the first to the first as NdxTop does.
      const bool forward = direction == NdxDirection::kForward;
      if (GoToEnd(table, index, forward ? NdxDirection::kBackward : NdxDirection::kForward,
                  false) != 0) {
        return DBF_ERR_FAILED;
      }
      return forward ? DBF_EOF : DBF_BOF;
    }
    const int64_t entries = walk.Leaf().Count();
    if (direction == NdxDirection::kForward) {
      if (target < entries) return Land(table, index, walk, static_cast<uint32_t>(target));
      target -= entries;
    } else {
      if (target + entries >= 0) return Land(table, index, walk, static_cast<uint32_t>(target + entries));
      target += entries;
    }
  }
}

// A walk through an index that other opens may write, one entry at a time
// (see the top of the file).  Runs under the read lock.
class SharedWalk {
 public:
  SharedWalk(DbfTable* table, NdxIndex* index, bool forward)
      : table_(table),
        index_(index),
        forward_(forward),
        direction_(forward ? NdxDirection::kForward : NdxDirection::kBackward),
        keyLength_(index->header.keyLength),
        mark_(NdxWalkMarkOf(index)),
        key_(mark_.key),
        passed_(mark_.passed) {}

  int16_t Skip(int32_t count) {
    // The walk works on the mark's key and records in place; the mark holds
    // for no position meanwhile (page 0), so a call that fails part way
    // leaves no mark for a place it did not reach.
    const bool marked = mark_.page == index_->currentPage && mark_.record == index_->entryRecord &&
                        index_->entryRecord > 0;
    if (!marked || mark_.forward != forward_) passed_.clear();
    int64_t remaining = count > 0 ? static_cast<int64_t>(count) : -static_cast<int64_t>(count);
    if (marked && mark_.forward == forward_ && mark_.leafHeld) {
      TakeFromKeptLeaf(&remaining);
      if (remaining == 0) {
        mark_.record = index_->entryRecord;
        return DbfGoDirect(table_, index_->entryRecord) < 0 ? DBF_ERR_FAILED : 0;
      }
    }
    mark_.page = 0;
    const NdxReadLock lock(table_, index_);
    if (!lock.Held()) return DBF_ERR_FAILED;
    record_ = index_->entryRecord;
    // Another open's NdxReindex may have cut the file below the page the
    // walk stood on, or put a page of another kind there: a marked walk then
    // finds its place again by its key, as when its entry has moved.
    const bool restarted = Restart();
    if (!restarted && !marked) return DBF_ERR_FAILED;
    at_ = !restarted ? -1 : marked ? Placed() : CurrentEntry(index_, walk_->Leaf(), forward_);
    bool placed = at_ >= 0;
    if (!placed && !marked) return DBF_EOF;  // on no entry, and nothing to find it by
    if (!marked) {
      key_.assign(reinterpret_cast<const char*>(walk_->Leaf().Key(static_cast<uint32_t>(at_))),
                  keyLength_);
    }
    if (passed_.empty()) passed_.push_back(record_);
    if (!placed) {
      if (FindEntry(key_, record_)) {
        placed = true;
      } else {
        // Gone: the first step is to the nearest entry past those reached.
        const int16_t s = StepFromGone();
        if (s != 0) return s;
        --remaining;
      }
    }
    for (; remaining > 0; --remaining) {
      const int16_t s = Next();
      if (s != 0) return s;
    }
    mark_.forward = forward_;
    mark_.page = index_->currentPage;
    mark_.record = index_->entryRecord;
    std::memcpy(mark_.leaf, walk_->LeafBytes(), sizeof mark_.leaf);
    mark_.leafHeld = true;
    return Land(table_, index_, *walk_, static_cast<uint32_t>(at_));
  }

 private:
  bool SameKey(const unsigned char* key) const {
    return NdxCompareKeys(key_.data(), key, keyLength_, index_->header.keyType) == 0;
  }

  // CurrentEntry, when the current leaf holds the current record under
  // key_; else -1.  (A leaf that names the record twice is counted from as
  // CurrentEntry says, so that every walk takes the same way through it.)
  int64_t Placed() const {
    const NdxPageView leaf = walk_->Leaf();
    const int64_t at = CurrentEntry(index_, leaf, forward_);
    if (at < 0 || SameKey(leaf.Key(static_cast<uint32_t>(at)))) return at;
    for (uint32_t e = 0; e < leaf.Count(); ++e) {
      if (leaf.Record(e) == index_->entryRecord && leaf.Child(e) == 0 && SameKey(leaf.Key(e))) return at;
    }
    return -1;
  }

  // A new leaf walk from the index's position (its currentPage).
  bool Restart() {
    walk_.emplace(index_, true);
    return walk_->StartAtCurrent();
  }

  // Searches for `key` (keyLength bytes) with record filter `record` (0 for
  // any): the index is left on the entry found, and the walk on its leaf.
  // The search's status, or 0 with *found 0 when nothing is found.
  int16_t Search(const std::string& key, int32_t record, int32_t* found) {
    int16_t status = 0;
    int32_t result;
    if (index_->header.keyType == NDX_KEY_CHARACTER) {
      std::string text(key);  // a NUL ends the search key: it compares over the bytes before it
      result = NdxSearch(index_, index_->header.rootPage, text.c_str(), &status, record);
    } else {
      const double value = GetDouble(key.data());
      result = NdxSearch(index_, index_->header.rootPage, &value, &status, record);
    }
    if (result < 0 || ++searches_ > kMaxSearches) return DBF_ERR_FAILED;
    *found = result;
    if (result > 0 && !Restart()) return DBF_ERR_FAILED;
    return status;
  }

  // Finds the entry of `record` under `key` anew; true with the walk on it.
  // A character key with a zero byte is searched over the bytes before it
  // and found as partial; Placed then compares the whole key.
  bool FindEntry(const std::string& key, int32_t record) {
    int32_t found = 0;
    const int16_t status = Search(key, record, &found);
    if ((status != NDX_SEEK_EXACT && status != NDX_SEEK_PARTIAL) || found != record) return false;
    at_ = Placed();
    return at_ >= 0;
  }

  // Moves one entry on from at_ in the walk's direction, noting the entry
  // reached.  0; DBF_EOF or DBF_BOF at the end, the index then on the last
  // (first) key as NdxBottom (NdxTop) leaves it; -1 on failure.
  int16_t Next() {
    if (forward_ ? at_ + 1 < walk_->Leaf().Count() : at_ > 0) {
      at_ += forward_ ? 1 : -1;
      return Reached();
    }
    for (bool renewed = false;;) {
      const NdxStep step = walk_->Step(direction_);
      if (step == NdxStep::kLeaf) {
        if (walk_->Leaf().Count() == 0) continue;
        at_ = forward_ ? 0 : walk_->Leaf().Count() - 1;
        return Reached();
      }
      if (step == NdxStep::kNone) return AtEnd();
      if (renewed) return DBF_ERR_FAILED;
      // The path is out of date: a search for the entry at hand renews it.
      // A page of it refused (kFailed) is one too, after a rebuild in place
      // by another open, which reuses page numbers; in a damaged file the
      // search or the step after it fails as well.
      renewed = true;
      if (!FindEntry(key_, record_)) return DBF_ERR_FAILED;
      if (forward_ ? at_ + 1 < walk_->Leaf().Count() : at_ > 0) {
        at_ += forward_ ? 1 : -1;
        return Reached();
      }
    }
  }

  int16_t AtEnd() {
    if (GoToEnd(table_, index_, forward_ ? NdxDirection::kBackward : NdxDirection::kForward,
                true) != 0) {
      return DBF_ERR_FAILED;
    }
    return forward_ ? DBF_EOF : DBF_BOF;
  }

  // Steps on through the entries of the kept leaf (no lock, no read) while
  // it has more in the walk's direction and *remaining is above 0.  Each
  // step counts from the entry CurrentEntry names, as every walk does.
  void TakeFromKeptLeaf(int64_t* remaining) {
    const NdxPageView leaf(mark_.leaf, keyLength_);
    while (*remaining > 0) {
      const int64_t at = CurrentEntry(index_, leaf, forward_);
      if (at < 0 || (forward_ ? at + 1 >= leaf.Count() : at == 0)) return;
      Reached(leaf, static_cast<uint32_t>(forward_ ? at + 1 : at - 1));
      --*remaining;
    }
  }

  // at_ is the entry the walk reached: it becomes the entry at hand.
  int16_t Reached() {
    Reached(walk_->Leaf(), static_cast<uint32_t>(at_));
    return 0;
  }

  void Reached(const NdxPageView& leaf, uint32_t e) {
    if (!SameKey(leaf.Key(e))) {
      key_.assign(reinterpret_cast<const char*>(leaf.Key(e)), keyLength_);
      passed_.clear();
    }
    record_ = leaf.Record(e);
    passed_.push_back(record_);
    index_->entryRecord = record_;
  }

  // The entry at hand (key_, record_) has left the index.  Among the
  // entries under its key, the walk goes on past the last one it reached
  // (forward) or before the first one (backward); where it reached none, the
  // gone entry's place among them is not known, and forward it takes the
  // first, backward the last.  Past them, the neighbouring key.
  int16_t StepFromGone() {
    const std::string key = key_;
    int32_t first = 0;
    const int16_t status = Search(key, 0, &first);
    if (status < 0) return DBF_ERR_FAILED;
    std::vector<int32_t> run;  // records under the key, in index order
    int16_t s = 0;
    if (first > 0) {
      at_ = CurrentEntry(index_, walk_->Leaf(), true);
      if (at_ < 0) return DBF_ERR_FAILED;
      // A search compares a character key only over its bytes before a NUL:
      // smaller keys that share them come first.
      while (s == 0 && NdxCompareKeys(walk_->Leaf().Key(static_cast<uint32_t>(at_)), key.data(),
                                      keyLength_, index_->header.keyType) < 0) {
        s = StepQuietly(NdxDirection::kForward);
      }
      while (s == 0 && SameKey(walk_->Leaf().Key(static_cast<uint32_t>(at_)))) {
        run.push_back(walk_->Leaf().Record(static_cast<uint32_t>(at_)));
        s = StepQuietly(NdxDirection::kForward);
      }
      if (s < 0) return DBF_ERR_FAILED;
    }
    const int32_t chosen = Choose(run);
    if (chosen != 0) {
      if (!FindEntry(key, chosen)) return DBF_ERR_FAILED;
      return Reached();
    }
    if (forward_) {
      if (first == 0 || s == 1) return AtEnd();
      return Reached();  // the first greater key, where the scan stopped
    }
    // Backward: the entry before the first under the key (or before the
    // first greater key), or the last key when no key is as great.
    if (first == 0 || (s == 1 && run.empty())) {
      if (GoToEnd(table_, index_, NdxDirection::kBackward, false) != 0) return DBF_ERR_FAILED;
      if (index_->entryRecord == 0) return AtEnd();
      if (!Restart()) return DBF_ERR_FAILED;
      at_ = CurrentEntry(index_, walk_->Leaf(), false);
      return at_ < 0 ? DBF_ERR_FAILED : Reached();
    }
    if (!run.empty() && !FindEntry(key, run.front())) return DBF_ERR_FAILED;
    key_.assign(reinterpret_cast<const char*>(walk_->Leaf().Key(static_cast<uint32_t>(at_))),
                keyLength_);
    record_ = walk_->Leaf().Record(static_cast<uint32_t>(at_));
    return Next();
  }

  // The record among `run` (a key's records in index order) to go on with.
  int32_t Choose(const std::vector<int32_t>& run) const {
    const std::unordered_set<int32_t> passed(passed_.begin(), passed_.end());
    if (forward_) {
      size_t from = 0;
      for (size_t i = 0; i < run.size(); ++i) {
        if (passed.count(run[i]) != 0) from = i + 1;
      }
      for (size_t i = from; i < run.size(); ++i) {
        if (passed.count(run[i]) == 0) return run[i];
      }
      return 0;
    }
    size_t upto = run.size();
    for (size_t i = run.size(); i-- > 0;) {
      if (passed.count(run[i]) != 0) upto = i;
    }
    for (size_t i = upto; i-- > 0;) {
      if (passed.count(run[i]) == 0) return run[i];
    }
    return 0;
  }

  // One entry on in `direction` without noting it: 0, 1 past the end, -1.
  int16_t StepQuietly(NdxDirection direction) {
    const bool forward = direction == NdxDirection::kForward;
    if (forward ? at_ + 1 < walk_->Leaf().Count() : at_ > 0) {
      at_ += forward ? 1 : -1;
      return 0;
    }
    for (;;) {
      const NdxStep step = walk_->Step(direction);
      if (step == NdxStep::kNone) return 1;
      if (step != NdxStep::kLeaf) return -1;  // the path is fresh from the search
      if (walk_->Leaf().Count() == 0) continue;
      at_ = forward ? 0 : walk_->Leaf().Count() - 1;
      return 0;
    }
  }

  // Searches one call makes at most: the lock keeps the tree still while
  // it runs, so it finds its place again once and renews its path once (a
  // damaged file that asks for more fails the call).
  static constexpr int kMaxSearches = 8;

  DbfTable* table_;
  NdxIndex* index_;
  bool forward_;
  NdxDirection direction_;
  uint16_t keyLength_;
  std::optional<NdxLeafWalk> walk_;
  int64_t at_ = -1;
  NdxWalkMark& mark_;
  std::string& key_;  // the entry at hand: its key (the mark's) and record
  int32_t record_ = 0;
  std::vector<int32_t>& passed_;  // records under key_ reached in this direction
  int searches_ = 0;
};

// Runs `move` on the controlling index under its read lock: -1 without an
// index, when the lock cannot be had, and also when memory runs short.
template <typename Move>
int16_t OnControllingIndex(DbfTable* table, Move move) {
  NdxIndex* index = NdxControllingIndex(table);
  if (index == nullptr) return DBF_ERR_FAILED;
  try {
    const NdxReadLock lock(table, index);
    if (!lock.Held()) return DBF_ERR_FAILED;
    return move(index, lock.Shared());
  } catch (const std::bad_alloc&) {
    return DBF_ERR_FAILED;
  }
}

}  // namespace
}  // namespace tblkit

using namespace tblkit;

extern "C" int16_t NdxTop(DbfTable* table) {
  return OnControllingIndex(table, [table](NdxIndex* index, bool shared) {
    return GoToEnd(table, index, NdxDirection::kForward, shared);
  });
}

extern "C" int16_t NdxBottom(DbfTable* table) {
  return OnControllingIndex(table, [table](NdxIndex* index, bool shared) {
    return GoToEnd(table, index, NdxDirection::kBackward, shared);
  });
}

// A walk through an index others may write takes the read lock itself, and
// only where it reads the tree.
extern "C" int16_t NdxSkip(DbfTable* table, int32_t count) {
  if (count == 0) return 0;
  NdxIndex* index = NdxControllingIndex(table);
  if (index == nullptr) return DBF_ERR_FAILED;
  try {
    if (NdxOthersMayWrite(table, index)) return SharedWalk(table, index, count > 0).Skip(count);
    return Skip(table, index, count);
  } catch (const std::bad_alloc&) {
    return DBF_ERR_FAILED;
  }
}
