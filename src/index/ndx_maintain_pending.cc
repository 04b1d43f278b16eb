// Key maintenance is not available yet: writes leave the controlling index
// as it was, and record keys evaluate to zero bytes.
#include <cstring>

#include "index/ndx_maintain.h"

namespace tblkit {

int16_t NdxRecordKey(DbfTable*, NdxIndex* index, char* key) {
  std::memset(key, 0, size_t{index->header.keyLength} + 1);
  return -1;
}

int16_t NdxInsertKey(NdxIndex*, const void*) { return 0; }

int16_t NdxReplaceKey(DbfTable*, NdxIndex*, int32_t, const void*, const void*) { return 0; }

}  // namespace tblkit
