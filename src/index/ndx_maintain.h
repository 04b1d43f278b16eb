// What writing a record asks of the controlling index.  DbfWriteRec makes
// the controlling index's key of the record as stored and as written
// (NdxCurrentRecordKey, ndx_key.h) and hands both to key maintenance:
// NdxInsertKey for a record it appended itself, NdxReplaceKey for every
// other record.  Their results are not passed on to DbfWriteRec's caller.
//
// A key item is index->header.keyLength key bytes directly followed by the
// record number as a 32-bit little-endian integer.
#ifndef TBLKIT_INDEX_NDX_MAINTAIN_H
#define TBLKIT_INDEX_NDX_MAINTAIN_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

// Inserts `item` (a key item) into `index`.  Returns 0, or -50, -110, -111.
int16_t NdxInsertKey(NdxIndex* index, const void* item);

// Moves record `record`'s entry in `index` from `oldKey` (keyLength bytes
// and a NUL) to the key of `newItem` when the two differ; repositions the
// table on the record with DbfGoDirect.  Returns 0.
int16_t NdxReplaceKey(DbfTable* table, NdxIndex* index, int32_t record, const void* oldKey,
                      const void* newItem);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_MAINTAIN_H
