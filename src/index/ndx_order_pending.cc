// Ordered navigation through an index is not available yet: with a
// controlling index set, the first, last and relative moves fail with -1 and
// a move by record number leaves the index where it was.
#include "index/ndx_order.h"

namespace tblkit {

void NdxFollowRecord(DbfTable*, int32_t) {}

}  // namespace tblkit

extern "C" int16_t NdxTop(DbfTable*) { return DBF_ERR_FAILED; }
extern "C" int16_t NdxBottom(DbfTable*) { return DBF_ERR_FAILED; }
extern "C" int16_t NdxSkip(DbfTable*, int32_t) { return DBF_ERR_FAILED; }
