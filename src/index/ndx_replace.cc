// The two operations that writing a record asks of the controlling index.
//
// Each runs as one maintenance operation (NdxEditSession): under the index
// file's maintenance lock and from the header as the file holds it, so
// opens in other processes that change the same file in turn do not write
// over each other's pages.  A record's old entry is removed before its new
// one is inserted; when the removal cannot be written, nothing is inserted,
// so a failure never leaves a record in the index twice.
//
// The old entry is looked for under the key the record holds as stored,
// and, when it is not there, in the whole index: a write whose key
// maintenance failed (DbfWriteRec does not report it) leaves the record's
// entry under the key before that write, and an index that was not the
// controlling one during writes holds records under keys they no longer
// have.  The next successful write removes that entry wherever it lies, so
// that the record ends up in the index once, under its key.  Only a miss
// under the stored key pays for the search of every page (one read of each
// under the maintenance lock; each page entered once, without recursion, a
// damaged tree refused with nothing written), and a blank record this
// table appended and has not written, which has no entry elsewhere
// (table/blank_appends.h), does not pay for it.
//
// An unchanged key writes nothing when the record's entry is under it.  It
// is still looked for: a record that DbfAppend added and whose first write
// gives it the key of the blank record (an empty name, a zero amount) has
// no entry yet, and gets one; a record whose entry lies under another key
// gets it moved.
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

// Where record `record`'s entry is: under `oldKey` when that is known (then
// *underOldKey), else, unless `noEntryElsewhere`, wherever it lies.
// target->status is NDX_SEEK_EXACT when it was found.  Returns 0, or
// NDX_ERR_READ when the index could not be searched for it: inserting the
// new key then could leave the record in the index twice.
int16_t FindEntry(NdxEditSession* session, int32_t record, const void* oldKey,
                  bool noEntryElsewhere, NdxTarget* target, bool* underOldKey) {
  *underOldKey = false;
  if (oldKey != nullptr) {
    const std::string key(static_cast<const char*>(oldKey), session->header().keyLength);
    const int16_t status = NdxFindTarget(session, key, record, target);
    if (status != 0) return status;
    if (target->status == NDX_SEEK_EXACT) {
      *underOldKey = true;
      return 0;
    }
    if (noEntryElsewhere) return 0;
  }
  return NdxFindRecordEntry(session, record, target);
}

// Removes the entry `target` found: the rest of the leaf moves down one
// entry; no other page changes, and a leaf may become empty.
bool RemoveEntry(NdxEditSession* session, NdxTarget* target) {
  NdxNode& leaf = target->leafNode;
  leaf.entries.erase(leaf.entries.begin() + target->position);
  return session->WriteNode(target->leaf, leaf);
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
                      bool noEntryElsewhere, const void* newItem) {
  DbfGoDirect(table, record);
  const NdxHeader& header = index->header;
  const bool unchanged =
      oldKey != nullptr && NdxCompareKeys(oldKey, newItem, header.keyLength, header.keyType) == 0;
  try {
    NdxEditSession session(index);
    NdxTarget entry;
    bool underOldKey = false;
    if (session.Begin() != 0 ||
        FindEntry(&session, record, oldKey, noEntryElsewhere, &entry, &underOldKey) != 0) {
      index->entryRecord = 0;
      return 0;
    }
    const bool found = entry.status == NDX_SEEK_EXACT;
    if (found && underOldKey && unchanged) return 0;
    if ((found && !RemoveEntry(&session, &entry)) || NdxInsertInSession(&session, newItem) != 0) {
      index->entryRecord = 0;
    }
  } catch (const std::bad_alloc&) {
    index->entryRecord = 0;
  }
  return 0;
}

}  // namespace tblkit
