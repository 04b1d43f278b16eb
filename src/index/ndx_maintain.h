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

// Leaves record `record` in `index` once, under the key of `newItem`;
// repositions the table on the record with DbfGoDirect.  `oldKey`
// (keyLength bytes and a NUL) is the record's key as stored, where its
// entry is looked for first; when it is not there (a write whose key
// maintenance failed, or an index that was not the controlling one, left it
// under an earlier key), it is looked for in the whole index and removed.
// A null `oldKey` means that the stored key is not known: only the whole
// index is searched.  `noEntryElsewhere` tells that the record can have no
// entry but under `oldKey` (a blank record this table appended and has not
// written): a miss there needs no search of the whole index.  An entry
// under `oldKey` equal to the new key is left as it is, with nothing
// written.  Returns 0.
int16_t NdxReplaceKey(DbfTable* table, NdxIndex* index, int32_t record, const void* oldKey,
                      bool noEntryElsewhere, const void* newItem);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_MAINTAIN_H
