// The blank records a table appended with DbfAllocRec (which DbfAppend
// calls) and has not written since.
//
// No index learns of a record when it is appended blank, so an index holds
// such a record only where a build put it, under the key of the blank
// record, which is also its key as stored while it stays blank.  When a
// search under the record's stored key misses its entry, such a record has
// no entry anywhere, and DbfGo and key maintenance need not search the
// whole index for it (index/ndx_follow.cc, index/ndx_replace.cc): DbfAppend
// followed by DbfWriteRec of the new record costs a search per level, not a
// walk of every page.
//
// A record counts as such while
//   - it lies in the run of record numbers that this table's successive
//     blank appends made (a blank append that does not follow the run starts
//     a new one; a write of any record of the run, DbfWriteRec or a rewrite
//     in place, cuts the run to the records after it), and
//   - the file still holds it blank: a write by another process, which may
//     have moved an entry of it under another key, makes it count no more.
// Leaving a record out is always safe; it costs only the search of the
// whole index.  The zero bytes of a freshly allocated table state are the
// empty run.
#ifndef TBLKIT_TABLE_BLANK_APPENDS_H
#define TBLKIT_TABLE_BLANK_APPENDS_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

// Plain data: DbfTableState is allocated zeroed.
struct BlankAppends {
  int32_t first;  // 0: no run
  int32_t last;
};

// DbfAllocRec has appended `record` blank.
inline void NoteBlankAppend(BlankAppends* run, int32_t record) {
  if (run->first == 0 || record != run->last + 1) run->first = record;
  run->last = record;
}

// `record` is being written: it and the records of the run before it leave.
inline void NoteRecordWritten(BlankAppends* run, int32_t record) {
  if (run->first == 0 || record < run->first || record > run->last) return;
  if (record == run->last) {
    run->first = 0;
  } else {
    run->first = record + 1;
  }
}

// True when `record` lies in the run and `image` (recordLength bytes, the
// record as the file holds it now) is blank.
bool DbfIsUnwrittenBlankAppend(const DbfTable* table, int32_t record, const char* image);

}  // namespace tblkit

#endif  // TBLKIT_TABLE_BLANK_APPENDS_H
