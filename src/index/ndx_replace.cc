// The two operations that writing a record asks of the controlling index.
//
// Each runs as one maintenance operation (NdxEditSession): under the index
// file's maintenance lock and from the header as the file holds it, so
// opens in other processes that change the same file in turn do not write
// over each other's pages.  A record's old entry is removed before its new
// one is inserted; when the removal cannot be written, nothing is inserted,
// so a failure never leaves a record in the index twice.
//
// An unchanged key writes nothing when the record's entry is there.  It is
// still looked for: a record that DbfAppend added and whose first write
// gives it the key of the blank record (an empty name, a zero amount) has
// no entry yet, and gets one.
#include "index/ndx_maintain.h"

#include <new>
#include <string>

#include "index/ndx_edit_session.h"
#include "index/ndx_insert.h"
#include "index/ndx_key.h"
#include "index/ndx_target.h"
#include "table/table_internal.h"

namespace tblkit {
namespace {

// Removes record `record`'s entry: the one under `oldKey`, or, when the old
// key is not known (null), the record's entry wherever it lies.  The rest of
// the leaf moves down one entry; no other page changes, and a leaf may
// become empty.  False when the index could not be searched for the entry
// or the removal could not be written: inserting the new key then could
// leave the record in the index twice.
bool RemoveEntry(NdxEditSession* session, int32_t record, const void* oldKey) {
  NdxTarget target;
  const int16_t status =
      oldKey != nullptr
          ? NdxFindTarget(session, std::string(static_cast<const char*>(oldKey), session->header().keyLength),
                          record, &target)
          : NdxFindRecordEntry(session, record, &target);
  if (status != 0) return false;
  if (target.status != NDX_SEEK_EXACT) return true;
  NdxNode& leaf = target.leafNode;
  leaf.entries.erase(leaf.entries.begin() + target.position);
  return session->WriteNode(target.leaf, leaf);
}

// True when the index holds record `record` under `key`, or cannot be read
// (then nothing is to be written).
bool HasEntry(NdxEditSession* session, int32_t record, const void* key) {
  NdxTarget target;
  const std::string bytes(static_cast<const char*>(key), session->header().keyLength);
  return NdxFindTarget(session, bytes, record, &target) != 0 || target.status == NDX_SEEK_EXACT;
}

}  // namespace

int16_t NdxInsertKey(NdxIndex* index, const void* item) {
  try {
    NdxEditSession session(index);
    int16_t status = session.Begin();
    if (status == 0) status = NdxInsertInSession(&session, item);
    if (status != 0) index->entryRecord = 0;
    return status;
  } catch (const std::bad_alloc&) {
    index->entryRecord = 0;
    return DBF_ERR_NO_MEMORY;
  }
}

int16_t NdxReplaceKey(DbfTable* table, NdxIndex* index, int32_t record, const void* oldKey,
                      const void* newItem) {
  DbfGoDirect(table, record);
  const NdxHeader& header = index->header;
  const bool unchanged =
      oldKey != nullptr && NdxCompareKeys(oldKey, newItem, header.keyLength, header.keyType) == 0;
  try {
    NdxEditSession session(index);
    if (session.Begin() != 0) {
      index->entryRecord = 0;
      return 0;
    }
    if (unchanged && HasEntry(&session, record, oldKey)) return 0;
    // With the key unchanged and no entry under it, the record has none.
    if ((!unchanged && !RemoveEntry(&session, record, oldKey)) ||
        NdxInsertInSession(&session, newItem) != 0) {
      index->entryRecord = 0;
    }
  } catch (const std::bad_alloc&) {
    index->entryRecord = 0;
  }
  return 0;
}

}  // namespace tblkit
