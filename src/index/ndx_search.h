// Key search in an index: the descent that DbfSeek, moving the table by
// record number (NdxFollowRecord) and key maintenance use.
#ifndef TBLKIT_INDEX_NDX_SEARCH_H
#define TBLKIT_INDEX_NDX_SEARCH_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

// Searches the tree below `page` (normally header.rootPage) for `key`:
// - a character index takes a NUL-terminated string and compares over its
//   length, at most keyLength bytes, so a shorter key matches every key
//   that begins with it;
// - a numeric or date index takes a pointer to a double (a date as its day
//   number, CvtDateToIndex) and compares as doubles.
// With `filter` 0 any record matches an equal key; otherwise only the entry
// of record `filter` does, wherever among the equal keys it lies.
//
// Result: the record number found, 0 when none, -1 on failure.  *status:
//   NDX_SEEK_EXACT   an equal key (for character keys over the whole key length)
//   NDX_SEEK_PARTIAL a character key that begins with a shorter search key
//   NDX_SEEK_AFTER   no match; the result is the first greater key in the leaf
//                    where the search ended
//   NDX_SEEK_EOF     no match and no greater key; result 0
//   NDX_ERR_NULL_PAGE `page` is 0; result 0 and nothing changes
//   NDX_ERR_READ     a page cannot be read, is refused as damaged (see
//                    ndx_reader.h) or is reached twice; result -1
//   DBF_ERR_NO_MEMORY the descent or the path cannot grow; result -1
//
// Position it leaves (whatever the outcome): currentPage is the page read
// last, the leaf of the entry found when one was; entryRecord the result
// (0 when none or on failure).  A search from the root first resets the
// path to the root alone and parentPage to 0; every descent records the
// page it leaves in the path (NdxPathRecord) and makes it parentPage, so
// the path ends up holding the pages from the root down to currentPage's
// parent.  The descent keeps its levels on the heap: a tree of any depth
// is searched in bounded stack.
//
// With `foundKey`, a record found (result above 0) has the key of its entry
// copied there (keyLength bytes).
int32_t NdxSearch(NdxIndex* index, int32_t page, const void* key, int16_t* status, int32_t filter,
                  unsigned char* foundKey = nullptr);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_SEARCH_H
