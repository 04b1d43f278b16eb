// Positioning by key through the controlling index: DbfSeek for a caller's
// key.  Bringing the index to a record the table moved to by number is
// NdxFollowRecord's (ndx_follow.cc).
#include "index/ndx_order.h"
#include "index/ndx_search.h"
#include "table/table_internal.h"

using namespace tblkit;

// Returns the search status; a record found (also a greater key) becomes
// the table's current record.  With NDX_SEEK_EOF the table stays where it
// was and the index is on no entry.
extern "C" int16_t DbfSeek(DbfTable* table, const void* key) {
  NdxIndex* index = NdxControllingIndex(table);
  if (index == nullptr) return NDX_ERR_NO_INDEX;
  int16_t status = 0;
  const int32_t record = NdxSearch(index, index->header.rootPage, key, &status, 0);
  if (record > 0) DbfGoDirect(table, record);
  return status < 0 ? DBF_ERR_FAILED : status;
}
