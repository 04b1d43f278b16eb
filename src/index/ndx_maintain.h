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

// Inserts `item` (a key item) into `index` and leaves the index on the new
// entry.  Returns 0, or -50 (memory), -110 (the file names no root), -111
// (a page or the header cannot be read, or is refused as damaged), -112 (the
// maintenance lock cannot be had, or a page write failed; the tree is then
// still whole and searchable but lacks keys until NdxReindex).
int16_t NdxInsertKey(NdxIndex* index, const void* item);

// Moves record `record`'s entry in `index` from `oldKey` (keyLength bytes
// and a NUL) to the key of `newItem` when the two differ; repositions the
// table on the record with DbfGoDirect.  A null `oldKey` means that the
// record's key as stored is not known: its entry is then looked for in the
// whole index, and the new key is inserted whatever was found.  Returns 0.
int16_t NdxReplaceKey(DbfTable* table, NdxIndex* index, int32_t record, const void* oldKey,
                      const void* newItem);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_MAINTAIN_H
