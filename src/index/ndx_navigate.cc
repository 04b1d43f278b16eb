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
// entryRecord 0 and the table where it was.
#include <cstdint>
#include <new>

#include "index/ndx_leaf_walk.h"
#include "index/ndx_order.h"
#include "table/table_internal.h"

namespace tblkit {
namespace {

// Lands on entry `entry` of the walk's current leaf.  0, or -1 when the
// table cannot be positioned on its record.
int16_t Land(DbfTable* table, NdxIndex* index, const NdxLeafWalk& walk, uint32_t entry) {
  index->entryRecord = walk.Leaf().Record(entry);
  return DbfGoDirect(table, index->entryRecord) < 0 ? DBF_ERR_FAILED : 0;
}

// NdxTop (forward) and NdxBottom (backward): the first or last key.
int16_t GoToEnd(DbfTable* table, NdxIndex* index, NdxDirection direction) {
  NdxLeafWalk walk(index);
  if (walk.DescendFromRoot(direction) != NdxStep::kLeaf) return DBF_ERR_FAILED;
  const NdxStep found = walk.SkipEmpty(direction);
  if (found == NdxStep::kFailed) return DBF_ERR_FAILED;
  if (found == NdxStep::kNone) {
    index->entryRecord = 0;  // no key at all: the table stays where it is
    return 0;
  }
  const uint32_t count = walk.Leaf().Count();
  Land(table, index, walk, direction == NdxDirection::kForward ? 0 : count - 1);
  return 0;  // a record that cannot be read is not reported here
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
    if (step == NdxStep::kFailed) return DBF_ERR_FAILED;
    if (step == NdxStep::kNone) {
      // Past the last key the index goes to it as NdxBottom does, before
      // the first to the first as NdxTop does.
      const bool forward = direction == NdxDirection::kForward;
      if (GoToEnd(table, index, forward ? NdxDirection::kBackward : NdxDirection::kForward) != 0) {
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

// Runs `move` on the controlling index: -1 without one, and also when
// memory for the walk runs short.
template <typename Move>
int16_t OnControllingIndex(DbfTable* table, Move move) {
  NdxIndex* index = NdxControllingIndex(table);
  if (index == nullptr) return DBF_ERR_FAILED;
  try {
    return move(index);
  } catch (const std::bad_alloc&) {
    return DBF_ERR_FAILED;
  }
}

}  // namespace
}  // namespace tblkit

using namespace tblkit;

extern "C" int16_t NdxTop(DbfTable* table) {
  return OnControllingIndex(table, [table](NdxIndex* index) {
    return GoToEnd(table, index, NdxDirection::kForward);
  });
}

extern "C" int16_t NdxBottom(DbfTable* table) {
  return OnControllingIndex(table, [table](NdxIndex* index) {
    return GoToEnd(table, index, NdxDirection::kBackward);
  });
}

extern "C" int16_t NdxSkip(DbfTable* table, int32_t count) {
  if (count == 0) return 0;
  return OnControllingIndex(table, [table, count](NdxIndex* index) {
    return Skip(table, index, count);
  });
}
