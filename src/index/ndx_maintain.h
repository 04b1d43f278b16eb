// What writing a record asks of the controlling index.  DbfWriteRec
// evaluates the controlling index's key for the record as stored and as
// written (NdxRecordKey) and hands both to key maintenance: NdxInsertKey for
// a record it appended itself, NdxReplaceKey for every other record.  Their
// results are not passed on to DbfWriteRec's caller.
//
// A key item is index->header.keyLength key bytes directly followed by the
// record number as a 32-bit little-endian integer.
#ifndef TBLKIT_INDEX_NDX_MAINTAIN_H
#define TBLKIT_INDEX_NDX_MAINTAIN_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

// The key of `index` for the record now in the table's record buffer:
// key[0 .. keyLength) receives the key bytes (a date as its day number, an
// 8-byte double; zero bytes after a shorter value) and key[keyLength] a NUL.
// `key` has room for keyLength + 1 bytes.  Returns 0, or -1 when the key
// cannot be evaluated (the key bytes are then zero).
int16_t NdxRecordKey(DbfTable* table, NdxIndex* index, char* key);

// Inserts `item` (a key item) into `index`.  Returns 0, or -50, -110, -111.
int16_t NdxInsertKey(NdxIndex* index, const void* item);

// Moves record `record`'s entry in `index` from `oldKey` (keyLength bytes
// and a NUL) to the key of `newItem` when the two differ; repositions the
// table on the record with DbfGoDirect.  Returns 0.
int16_t NdxReplaceKey(DbfTable* table, NdxIndex* index, int32_t record, const void* oldKey,
                      const void* newItem);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_MAINTAIN_H
