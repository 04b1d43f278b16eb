// Reading an index that other opens may write (the indexes of a shared or
// read-only table) while their key maintenance goes on.
//
// Key maintenance holds an exclusive lock of byte DBF_LOCK_BASE of the index
// file from the moment it rereads the header until after its last page
// write (ndx_edit_session.h), and the pages it writes one by one do not form
// a tree a search may trust until the last (after a split's left half and
// before its parent, the right half's keys are in no page a search
// reaches).  So every search, and every read of the tree by a walk, through
// such an index reads its pages under a shared lock of that byte
// (NdxReadLock): it sees the tree as it stands between two maintenance
// operations, and waits at most for the one under way.  Readers do not hold
// each other up.
//
// Between two calls the tree may change.  The entry a walk stands on may
// have moved to another leaf (a split), the pages of the navigation path may
// no longer lead to its leaf (a page put between a parent and the leaf), or
// it may be gone (its record took another key).  So a walk keeps, per index
// file, the key of the entry it stands on and the records under that key it
// has passed in its direction (NdxWalkMark): from these it finds its place
// again (ndx_navigate.cc).  Pages are never freed, so a page that was in the
// tree stays in it; a path whose every page still names the page below it
// is the real one.
//
// The mark also keeps the leaf the walk last read under the lock, and the
// walk takes the next entries from that copy, without the lock or a read:
// entries are never reordered (a split keeps their order, and only a record
// whose key changes leaves its place), so the entries after the walk's own
// in the copy are, among the entries whose key stays, those that follow it
// in the index.  At the copy's last entry the walk finds that entry in the
// tree again under the lock and reads the leaf that follows.  An entry of
// the copy may have left the index since (its record took another key):
// the walk lands on that record all the same.
//
// Another open may also rebuild the index in place (NdxReindex), which
// writes a tree of another shape with its root on another page, and holds
// the maintenance byte exclusively while it empties and writes the file.
// So each reader takes rootPage and pageCount from page 0 again under its
// lock, as key maintenance does: one read of page 0 per search or leaf read.
// A rebuild is the one writer that frees pages and gives their numbers
// other contents: a walk whose page lies past the file's end, or whose path
// leads to a page refused, finds its place again by its key.
//
// An index no other open can write (those of an exclusive table) takes no
// lock and keeps no mark.
#ifndef TBLKIT_INDEX_NDX_SHARED_READ_H
#define TBLKIT_INDEX_NDX_SHARED_READ_H

#include <cstdint>
#include <string>
#include <vector>

#include "tblkit32.h"

namespace tblkit {

// True when other opens may write the table's index: its readers lock and
// keep a mark.
bool NdxOthersMayWrite(const DbfTable* table, const NdxIndex* index);

// The shared lock of the maintenance byte for the life of the object, when
// other opens may write the index; waits up to DBF_LOCK_TIMEOUT for a
// maintenance operation to end.  Under the lock the index's header copy
// takes rootPage and pageCount from page 0.  Held() is false when the lock
// could not be had, or page 0 cannot be read, no longer fits the copy's key
// length, key type and keys per page, or names no root inside the file (a
// rebuild that failed): the reader then fails instead of reading pages that
// may not fit.
class NdxReadLock {
 public:
  // The indexes of an exclusive table deny every other open: no lock (and
  // no question to the file layer) for them.
  NdxReadLock(const DbfTable* table, NdxIndex* index);
  ~NdxReadLock();
  NdxReadLock(const NdxReadLock&) = delete;
  NdxReadLock& operator=(const NdxReadLock&) = delete;

  bool Held() const { return held_; }
  // Other opens may write the index: the reader keeps a mark.
  bool Shared() const { return shared_; }

 private:
  int16_t file_;
  bool shared_;
  bool held_;
  bool locked_ = false;
};

// A mark holds for the index's position while page and record are its
// currentPage and entryRecord.
struct NdxWalkMark {
  int32_t page = 0;  // 0: the mark holds for no position
  int32_t record = 0;
  bool forward = true;  // the direction `passed` counts in
  std::string key;      // the entry's key, keyLength bytes
  // Records under `key` reached in that direction, the current one among them.
  std::vector<int32_t> passed;
  // The leaf `page` as the walk last read it under the lock; a walk in
  // `forward` direction takes the entries after `record` from this copy.
  bool leafHeld = false;
  unsigned char leaf[NDX_PAGE_SIZE];
};

// The index's mark, made empty (page 0) when it has none.  Throws
// std::bad_alloc when it cannot be made.
NdxWalkMark& NdxWalkMarkOf(const NdxIndex* index);

// The index now stands on the entry with key `key` (keyLength bytes), found
// by a search or by a descent to the first or last key: the mark starts
// over from it, for a walk in either direction.  Memory running short
// leaves no mark.
void NdxMarkEntry(NdxIndex* index, const unsigned char* key);

// Forgets the mark: the position is no longer one a walk reached (key
// maintenance moved it), or the file is closed.
void NdxForgetWalkMark(int16_t indexFile);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_SHARED_READ_H
