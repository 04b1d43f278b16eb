// Reading the node pages of one search or walk, with what keeps a damaged
// file from leading it astray.
//
// A reader refuses a page number below 1 or at or past the index's page
// count, and a page whose entry count would put entries or the continuation
// past its 512 bytes.  A walk also enters each page at most once: entering a
// page a second time means the file names a page as its own descendant
// (directly, through an ancestor, or through a cycle of continuations) or
// shares one subtree between two parents, and the walk stops there instead
// of looping.  So one operation never enters more distinct pages than the
// file holds.
//
// The page count is the one in the index's header copy.  Another process
// sharing the file may have added pages since it was read; a page past the
// copy's count is therefore checked once against the count in the file's
// own header before it is refused.
#ifndef TBLKIT_INDEX_NDX_READER_H
#define TBLKIT_INDEX_NDX_READER_H

#include <cstdint>
#include <unordered_set>

#include "tblkit32.h"

namespace tblkit {

class NdxPageReader {
 public:
  explicit NdxPageReader(const NdxIndex* index);

  // Reads node page `page` into the 512-byte `buffer`.  False when the page
  // number is refused, the page cannot be read whole, or its entry count
  // does not fit the page.
  bool Read(int32_t page, unsigned char* buffer);

  // Marks `page` as entered by this operation: false when it was entered
  // before (the caller then fails instead of going on).
  bool Enter(int32_t page);

 private:
  bool InRange(int32_t page);

  const NdxIndex* index_;
  int32_t pageLimit_;
  bool limitRefreshed_ = false;
  std::unordered_set<int32_t> entered_;
};

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_READER_H
