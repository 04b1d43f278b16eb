// Bringing the controlling index to the entry of the record the table has
// just moved to by number (NdxFollowRecord, for DbfGo and so for MemoRead,
// DbfReadRec, DbfDelete, DbfRecall and DbfAppend).
//
// The index may hold the record under a key the record no longer has: the
// index was not the controlling one when the record was written, another
// program wrote the table, or a write's key maintenance failed.  A search
// under the record's key alone would then leave the index wherever that
// search stopped, and a walk that reads each record it lands on would go
// on from there: it would end early or come back to where it was, forever.
// So the entry is looked for in three ways, the cheapest first:
//   1. the entry the index stands on, when it is the record's: a walk that
//      reads the records it lands on then goes on exactly as one that does
//      not, also where the index holds a record twice;
//   2. a search for the record's key as the record now holds it, with the
//      record as filter (one page read per level);
//   3. when that misses, a walk through the leaves in key order, as NdxSkip
//      makes it, to the first entry of the record; not for a blank record
//      this table appended and has not written, which has no entry
//      elsewhere (table/blank_appends.h), so that DbfAppend costs a search.
// When none finds the entry (the index lacks the record, or a page is
// refused), the index goes back to the position it had before the call,
// path included: the record has no place in that order to go on from.
//
// Bounds: the walk of 3 keeps its state on the heap, enters every page at
// most once and fails on a page refused as damaged (ndx_leaf_walk.h), so on
// any file it ends after reading each page once, plus the ancestors read
// again when it steps from leaf to leaf.
#include <new>
#include <vector>

#include "index/ndx_key.h"
#include "index/ndx_leaf_walk.h"
#include "index/ndx_order.h"
#include "index/ndx_reader.h"
#include "index/ndx_search.h"
#include "index/ndx_shared_read.h"
#include "os/coding.h"
#include "table/blank_appends.h"
#include "table/table_internal.h"

namespace tblkit {
namespace {

// True when leaf entry `entry` of `view` is record `record`'s: the entries
// NdxSkip counts from.
bool IsEntryOf(const NdxPageView& view, uint32_t entry, int32_t record) {
  return view.Record(entry) == record && view.Child(entry) == 0;
}

// Step 1: the index stands on an entry of `record`.
bool StandsOnEntryOf(NdxIndex* index, int32_t record) {
  if (index->entryRecord != record) return false;
  NdxPageReader reader(index);
  unsigned char page[kNdxPageSize];
  if (!reader.Read(index->currentPage, page)) return false;
  const NdxPageView view(page, index->header.keyLength);
  for (uint32_t e = 0; e < view.Count(); ++e) {
    if (IsEntryOf(view, e, record)) return true;
  }
  return false;
}

// Step 2: a search for the key of the record in the table's buffer.  With
// `marked` (an index others may write) the walk mark follows the entry
// found (ndx_shared_read.h), as after step 3.
bool SearchUnderCurrentKey(NdxIndex* index, int32_t record, bool marked) {
  std::vector<unsigned char> key(index->header.keyLength + 1u, 0);
  NdxCurrentRecordKey(index, key.data());
  std::vector<unsigned char> entryKey(marked ? index->header.keyLength : 0u);
  unsigned char* foundKey = marked ? entryKey.data() : nullptr;
  int16_t status = 0;
  int32_t found;
  if (index->header.keyType == NDX_KEY_CHARACTER) {
    found = NdxSearch(index, index->header.rootPage, key.data(), &status, record, foundKey);
  } else {
    const double value = GetDouble(key.data());  // the stored form into a double of our own
    found = NdxSearch(index, index->header.rootPage, &value, &status, record, foundKey);
  }
  if (found == record && marked) NdxMarkEntry(index, foundKey);
  return found == record;
}

// Step 3: the walk through every leaf.
bool WalkToEntryOf(NdxIndex* index, int32_t record, bool marked) {
  NdxLeafWalk walk(index);
  if (walk.DescendFromRoot(NdxDirection::kForward) != NdxStep::kLeaf) return false;
  for (;;) {
    const NdxPageView leaf = walk.Leaf();
    for (uint32_t e = 0; e < leaf.Count(); ++e) {
      if (!IsEntryOf(leaf, e, record)) continue;
      index->entryRecord = record;
      if (marked) NdxMarkEntry(index, leaf.Key(e));
      return true;
    }
    if (walk.Step(NdxDirection::kForward) != NdxStep::kLeaf) return false;
  }
}

// The position of an index, to go back to.
class SavedPosition {
 public:
  explicit SavedPosition(const NdxIndex& index)
      : parentPage_(index.parentPage),
        currentPage_(index.currentPage),
        entryRecord_(index.entryRecord),
        pathDepth_(index.pathDepth) {
    if (index.path != nullptr) path_.assign(index.path, index.path + index.path[0]);
  }

  // Allocates nothing.  The path may have grown since; it never shrinks.
  void Restore(NdxIndex* index) const {
    index->parentPage = parentPage_;
    index->currentPage = currentPage_;
    index->entryRecord = entryRecord_;
    index->pathDepth = pathDepth_;
    int32_t* path = index->path;
    if (path == nullptr) return;
    for (int32_t s = 1; s < path[0]; ++s) {
      path[s] = static_cast<size_t>(s) < path_.size() ? path_[static_cast<size_t>(s)] : 0;
    }
  }

 private:
  int32_t parentPage_, currentPage_, entryRecord_;
  uint16_t pathDepth_;
  std::vector<int32_t> path_;
};

}  // namespace

void NdxFollowRecord(DbfTable* table, int32_t record) {
  NdxIndex* index = NdxControllingIndex(table);
  if (index == nullptr) return;
  try {
    // An index others may write is read under its read lock (ndx_shared_read.h).
    const NdxReadLock lock(table, index);
    if (!lock.Held()) return;
    if (StandsOnEntryOf(index, record)) return;
    const SavedPosition before(*index);
    try {
      if (SearchUnderCurrentKey(index, record, lock.Shared())) return;
      const bool noEntryElsewhere = !DbfBufferHoldsNoRecord(table) &&
                                    DbfIsUnwrittenBlankAppend(table, record, table->recordBuffer);
      if (!noEntryElsewhere && WalkToEntryOf(index, record, lock.Shared())) return;
    } catch (const std::bad_alloc&) {
    }
    before.Restore(index);
  } catch (const std::bad_alloc&) {
    // The index stays where it was; the move itself has been made.
  }
}

}  // namespace tblkit
