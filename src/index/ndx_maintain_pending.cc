// Key maintenance is not available yet: writes leave the controlling index
// as it was.
#include "index/ndx_maintain.h"

namespace tblkit {

int16_t NdxInsertKey(NdxIndex*, const void*) { return 0; }

int16_t NdxReplaceKey(DbfTable*, NdxIndex*, int32_t, const void*, const void*) { return 0; }

}  // namespace tblkit
