// One key-maintenance operation on an open index file: the lock that
// serializes it with the maintenance of other opens, the header it works
// from, and the page reads and writes it makes.
//
// Each open keeps its own copy of the header, and pages are added at the
// copy's pageCount.  Two opens that take turns in changing one file (two
// processes appending to a shared table under the whole-table lock) would
// therefore write their new pages over each other's.  So every operation
//   1. locks the one byte at offset DBF_LOCK_BASE (1,000,000,000) of the
//      index file, waiting up to DBF_LOCK_TIMEOUT milliseconds; the byte lies
//      far beyond any page.  Searches and walks take it shared for each call
//      (ndx_shared_read.h), so they wait for the operation under way and
//      never read its pages half written;
//   2. reads page 0 again and takes rootPage and pageCount from it, refusing
//      the file when its key length, key type or keys per page are no longer
//      those of the header copy;
//   3. reads, edits and writes pages, then releases the lock.  Pages are
//      never freed: a page once in the tree stays in it (readers rely on it).
// The lock changes no byte of the file.  An open that denies others writing
// (the indexes of an exclusive table) has no other open to serialize with
// and skips it; its page reads are then mostly served from memory
// (FileOthersMayWrite, c_file.h).
//
// Reads refuse what a damaged file could use to lead maintenance astray: a
// page number outside 1 to pageCount - 1, a page entered twice in one
// descent (a cycle, or a subtree shared by two parents), and a page that
// NdxDecodeNode refuses.
#ifndef TBLKIT_INDEX_NDX_EDIT_SESSION_H
#define TBLKIT_INDEX_NDX_EDIT_SESSION_H

#include <cstdint>
#include <unordered_set>

#include "index/ndx_format.h"
#include "index/ndx_node.h"
#include "tblkit32.h"

namespace tblkit {

class NdxEditSession {
 public:
  explicit NdxEditSession(NdxIndex* index) : index_(index) {}
  ~NdxEditSession();
  NdxEditSession(const NdxEditSession&) = delete;
  NdxEditSession& operator=(const NdxEditSession&) = delete;

  // Steps 1 and 2 above.  0; NDX_ERR_WRITE when the lock cannot be had;
  // NDX_ERR_READ when page 0 cannot be read or no longer fits the copy, or
  // the root lies outside the file; NDX_ERR_NULL_PAGE when the file names
  // no root (a rebuild that failed).
  int16_t Begin();

  NdxIndex* index() const { return index_; }
  const NdxHeader& header() const { return index_->header; }

  // Starts a new descent: every page may be entered once again.
  void ForgetEntered() { entered_.clear(); }
  // Marks `page` entered without reading it.
  void MarkEntered(int32_t page) { entered_.insert(page); }
  // Reads and decodes page `page`: false when it is refused (see above).
  bool ReadNode(int32_t page, NdxNode* node);

  // The next page number, added to the header copy's pageCount; false when
  // the count cannot grow, or the file holds fewer pages than the count
  // says.  Nothing is written.
  bool AddPage(int32_t* page);
  bool WriteNode(int32_t page, const NdxNode& node);
  // Writes page 0 as it was read in Begin, with the copy's pageCount.
  bool WriteHeader();
  // The pageCount that page 0 holds, for undoing AddPage when the pages
  // were not written.
  int32_t storedPageCount() const { return storedPageCount_; }

 private:
  NdxIndex* index_;
  bool locked_ = false;
  bool countChecked_ = false;
  int32_t storedPageCount_ = 0;
  unsigned char headerPage_[kNdxPageSize] = {};
  std::unordered_set<int32_t> entered_;
};

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_EDIT_SESSION_H
