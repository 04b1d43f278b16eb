// What a table opened exclusive knows of its own file.
//
// Its share mode denies every other open, in this process and in others, so
// the table is the only writer of the file: the record count the header held
// when the table last read or wrote it, and a length the file has at least,
// stay true until the table itself writes, and its writes keep them
// current.  Its appends therefore neither read the header again nor lock it
// nor ask the file's length; they still write the record count into the
// header with every append, so that no crash can hide a record whose write
// returned.  Every other table asks the file each time.
#ifndef TBLKIT_TABLE_EXCLUSIVE_FILE_H
#define TBLKIT_TABLE_EXCLUSIVE_FILE_H

#include <cstdint>

#include "table/dbf_header.h"
#include "tblkit32.h"

namespace tblkit {

// Plain data, so that the zero bytes of a freshly allocated table state know
// nothing yet.
struct ExclusiveFile {
  bool countKnown;      // storedCount holds the header's record count
  int32_t storedCount;
  int64_t leastLength;  // the file holds at least this many bytes
};

bool DbfOpenedExclusive(const DbfTable* table);

// The 32-byte header as the file holds it now, decoded; an exclusive table
// that read it once fills the lengths and the count from what it knows.
// False when the header cannot be read.
bool DbfStoredHeader(DbfTable* table, DbfHeader* stored);

// The length of the file, or, for an exclusive table, at least `wanted`
// bytes when it knows the file holds them.  -1 when it cannot be had.
int64_t DbfFileLength(DbfTable* table, int64_t wanted);

// The table has written `length` bytes at `offset`.
void DbfWroteBytes(DbfTable* table, int64_t offset, uint32_t length);

// Brings the header's record count up to recordCount after an append: the
// write-back of DbfWriteHeader, or for an exclusive table, which knows the
// header, one write of the date and count bytes (1-7) as the write-back
// would leave them.  0, or 1 on failure.
int16_t DbfWriteAppendCount(DbfTable* table);

}  // namespace tblkit

#endif  // TBLKIT_TABLE_EXCLUSIVE_FILE_H
