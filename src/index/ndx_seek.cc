// Positioning by key through the controlling index: DbfSeek for a caller's
// key.  Bringing the index to a record the table moved to by number is
// NdxFollowRecord's (ndx_follow.cc).
#include "index/ndx_format.h"
#include "index/ndx_order.h"
#include "index/ndx_search.h"
#include "index/ndx_shared_read.h"
#include "table/table_internal.h"

namespace tblkit {
namespace {

// NdxSearch from the root for an index others may write: a walk goes on
// from the entry found (ndx_shared_read.h), so its key is kept.
[[gnu::noinline]] int32_t SearchAndMark(NdxIndex* index, const void* key, int16_t* status) {
  unsigned char found[kNdxMaxKeyLength];
  unsigned char* foundKey = index->header.keyLength <= sizeof found ? found : nullptr;
  const int32_t record = NdxSearch(index, index->header.rootPage, key, status, 0, foundKey);
  if (record > 0 && foundKey != nullptr) NdxMarkEntry(index, foundKey);
  return record;
}

}  // namespace
}  // namespace tblkit

using namespace tblkit;

// Returns the search status; a record found (also a greater key) becomes
// the table's current record.  With NDX_SEEK_EOF the table stays where it
// was and the index is on no entry.  A record found that the table cannot
// move to (not even after rereading its count) makes it -1: a status of
// found means the table stands on that record.  An index other opens may
// write is searched under its read lock (ndx_shared_read.h); -1 when that
// cannot be had.
extern "C" int16_t DbfSeek(DbfTable* table, const void* key) {
  NdxIndex* index = NdxControllingIndex(table);
  if (index == nullptr) return NDX_ERR_NO_INDEX;
  int16_t status = 0;
  int32_t record = 0;
  {
    const NdxReadLock lock(table, index);
    if (!lock.Held()) return DBF_ERR_FAILED;
    record = lock.Shared() ? SearchAndMark(index, key, &status)
                           : NdxSearch(index, index->header.rootPage, key, &status, 0);
  }
  if (status < 0) return DBF_ERR_FAILED;
  if (record > 0 && DbfGoDirect(table, record) != record) return DBF_ERR_FAILED;
  return status;
}
