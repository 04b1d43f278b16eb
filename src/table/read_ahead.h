// Reading records for the moves.
//
// A table opened exclusive is written by nobody but itself (its share mode
// denies every other open, in this process and in others), so its records
// are read ahead: a move to the record next to the one read last (a scan,
// either way) fills a window of consecutive records with one positioned
// read, and the moves that follow copy their records from it until the
// table writes its file, which empties the window.  A move elsewhere (a
// search) reads just its record.  Every other table reads each
// record with its own positioned read, so that a record another process
// wrote is seen by the next move.
#ifndef TBLKIT_TABLE_READ_AHEAD_H
#define TBLKIT_TABLE_READ_AHEAD_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

// Plain data, so that the zero bytes of a freshly allocated table state are
// an empty window.
struct ReadAhead {
  char* bytes;         // kReadAheadBytes once allocated; null before
  int64_t start;       // file offset of bytes[0]
  uint32_t filled;     // bytes of the file held from start on
  int64_t lastOffset;  // offset of the record read last, + 1; 0 before any
};

struct RecordRead {
  bool positioned;  // false: the record's place could not be reached, nothing read
  bool whole;       // all of the record was read
  uint32_t count;   // bytes placed in the buffer
};

// Reads the `length` bytes at `offset` of the table file into `buffer`.
RecordRead DbfReadRecordBytes(DbfTable* table, int64_t offset, char* buffer, uint32_t length);

// Empties the window: the table is about to write its file.
void DbfForgetReadAhead(DbfTable* table);

// Frees the window (close).
void DbfReleaseReadAhead(DbfTable* table);

}  // namespace tblkit

#endif  // TBLKIT_TABLE_READ_AHEAD_H
