// Key search (NdxSearch).
//
// The search walks the tree depth first, entry by entry, the way a
// recursive descent would: an interior entry is descended into whenever the
// search key is not greater than its key, and when a subtree yields no
// result the walk goes on with the next entry of the page above.  So with
// a record filter the search reaches the wanted entry even when equal keys
// of other records fill earlier leaves.  The levels of the walk live in a
// vector, never on the machine stack, and every page is entered at most
// once (ndx_reader.h), so neither the depth of a tree nor a damaged file
// can exhaust the stack or make the search loop.
#include "index/ndx_search.h"

#include <cstring>
#include <new>
#include <vector>

#include "index/ndx_format.h"
#include "index/ndx_key.h"
#include "index/ndx_page.h"
#include "index/ndx_reader.h"

namespace tblkit {
namespace {

// The caller's search key and its comparison with the keys of the index.
class SearchKey {
 public:
  SearchKey(const NdxHeader& header, const void* key)
      : character_(header.keyType == NDX_KEY_CHARACTER), keyLength_(header.keyLength) {
    if (character_) {
      bytes_ = static_cast<const unsigned char*>(key);
      length_ = static_cast<uint32_t>(strnlen(static_cast<const char*>(key), keyLength_));
    } else {
      std::memcpy(&number_, key, sizeof number_);  // the caller's own double
    }
  }

  // <0, 0 or >0 as the search key sorts before, with or after the stored key
  // `stored`.  A NaN on either side counts as greater, as in the build.
  int Compare(const unsigned char* stored) const {
    if (character_) return std::memcmp(bytes_, stored, length_);
    const double other = GetDouble(stored);
    if (number_ < other) return -1;
    if (number_ == other) return 0;
    return 1;
  }

  bool GreaterThan(const unsigned char* stored) const {
    if (character_) return std::memcmp(bytes_, stored, length_) > 0;
    return number_ > GetDouble(stored);
  }

  // An equal character key found over fewer bytes than the key length.
  bool Partial() const { return character_ && length_ < keyLength_; }

 private:
  bool character_;
  uint16_t keyLength_;
  const unsigned char* bytes_ = nullptr;
  uint32_t length_ = 0;
  double number_ = 0.0;
};

// One page of the walk and how far through it the search has come.
struct Level {
  int32_t page;
  uint32_t next = 0;           // the next entry to compare
  bool tailTaken = false;      // the step after the last entry was made
  bool lastSearched = false;   // the last entry's child was searched among the entries
  int32_t previous = -1;       // entry holding the previous key; -1 while there is none
  unsigned char buffer[kNdxPageSize];
};

class Search {
 public:
  Search(NdxIndex* index, const void* key, int16_t* status, int32_t filter, unsigned char* foundKey)
      : index_(index),
        reader_(index),
        key_(index->header, key),
        status_(status),
        filter_(filter),
        foundKey_(foundKey) {}

  int32_t Run(int32_t page) {
    levels_.reserve(kNdxPathInitialCapacity);
    if (!Enter(page)) return Fail(NDX_ERR_READ);
    const uint16_t keyLength = index_->header.keyLength;
    while (!levels_.empty()) {
      Level& level = levels_.back();
      const NdxPageView view(level.buffer, keyLength);
      int32_t result = 0;
      const int32_t child = NextChild(level, view, &result);
      if (result != 0) return Finish(result);
      if (child == 0) {
        levels_.pop_back();  // nothing below this page: go on in the page above
        continue;
      }
      const int32_t from = level.page;  // `level` does not survive Enter
      index_->parentPage = from;
      NdxPathRecord(index_, from);
      if (index_->path == nullptr || index_->path[index_->pathDepth] != from) {
        return Fail(DBF_ERR_NO_MEMORY);
      }
      if (!Enter(child)) return Fail(NDX_ERR_READ);
    }
    *status_ = NDX_SEEK_EOF;
    return Finish(0);
  }

 private:
  // Goes on through the entries of `level`: returns the child to descend
  // into next, or 0 when the page has nothing more to search.  A leaf entry
  // that ends the search is stored in *result, its status in *status_.
  int32_t NextChild(Level& level, const NdxPageView& view, int32_t* result) {
    const uint32_t count = view.Count();
    while (level.next < count) {
      const uint32_t e = level.next++;
      const int order = key_.Compare(view.Key(e));
      if (view.IsInteriorEntry(e)) {
        if (order > 0) {
          level.previous = static_cast<int32_t>(e);
          continue;
        }
        if (e + 1 == count) level.lastSearched = true;
        if (view.Child(e) != 0) return view.Child(e);
        continue;
      }
      const int32_t record = view.Record(e);
      if (order == 0) {
        if (filter_ == 0 || record == filter_) {
          *status_ = key_.Partial() ? NDX_SEEK_PARTIAL : NDX_SEEK_EXACT;
          *result = record;
          found_ = view.Key(e);
          return 0;
        }
        level.previous = static_cast<int32_t>(e);
      } else if (order < 0) {
        // Past the equal keys of this page the wanted record is not here:
        // greater keys after them are passed over.
        if (level.previous < 0 || key_.GreaterThan(view.Key(static_cast<uint32_t>(level.previous)))) {
          *status_ = NDX_SEEK_AFTER;
          *result = record;
          found_ = view.Key(e);
          return 0;
        }
      } else {
        level.previous = static_cast<int32_t>(e);
      }
    }
    if (level.tailTaken) return 0;
    level.tailTaken = true;
    if (view.Continuation() != 0) return view.Continuation();
    // The last keyed entry of a page without continuation may lead to keys
    // greater than its own; its subtree is searched once, here or above.
    if (count > 0 && view.IsInteriorEntry(count - 1) && !level.lastSearched) {
      return view.Child(count - 1);
    }
    return 0;
  }

  bool Enter(int32_t page) {
    levels_.emplace_back();
    Level& level = levels_.back();
    level.page = page;
    if (!reader_.Enter(page) || !reader_.Read(page, level.buffer)) return false;
    index_->currentPage = page;
    return true;
  }

  int32_t Finish(int32_t result) {
    index_->entryRecord = result;
    if (result > 0 && foundKey_ != nullptr && found_ != nullptr) {
      std::memcpy(foundKey_, found_, index_->header.keyLength);
    }
    return result;
  }

  int32_t Fail(int16_t status) {
    *status_ = status;
    index_->entryRecord = 0;
    return -1;
  }

  NdxIndex* index_;
  NdxPageReader reader_;
  SearchKey key_;
  int16_t* status_;
  int32_t filter_;
  unsigned char* foundKey_;
  const unsigned char* found_ = nullptr;  // the key of the entry found, in its level's buffer
  std::vector<Level> levels_;
};

}  // namespace

int32_t NdxSearch(NdxIndex* index, int32_t page, const void* key, int16_t* status, int32_t filter,
                  unsigned char* foundKey) {
  if (page == 0) {
    *status = NDX_ERR_NULL_PAGE;
    return 0;
  }
  if (page == index->header.rootPage) {
    NdxPathRestart(index, page);
    index->parentPage = 0;
  }
  try {
    return Search(index, key, status, filter, foundKey).Run(page);
  } catch (const std::bad_alloc&) {
    *status = DBF_ERR_NO_MEMORY;
    index->entryRecord = 0;
    return -1;
  }
}

}  // namespace tblkit
