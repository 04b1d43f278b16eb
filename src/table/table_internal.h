// Table-core operations that other parts of the library use but clients do
// not see.  Each takes a table opened by DbfOpen or DbfCreate.
#ifndef TBLKIT_TABLE_TABLE_INTERNAL_H
#define TBLKIT_TABLE_TABLE_INTERNAL_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

// Header write-back: under a lock of the header bytes (waiting up to
// DBF_LOCK_TIMEOUT), rewrites bytes 1-3 with the date read at open and bytes
// 4-7 with recordCount when that is larger than the stored count.  Every
// other byte keeps what the file holds.  Returns 0, or 1 on failure.
int16_t DbfWriteHeader(DbfTable* table);

// DbfOpen, telling in *denied whether the open failed because another
// open denies it (the status is then DBF_ERR_OS, as the file layer's
// sharing violation maps; a pack still running counts as such an open).
DbfTable* DbfOpenTable(const char* fileName, int16_t mode, int16_t* status, bool* denied);

// DbfClose, telling whether the record was released: *released is false
// only when the system refused to close the table file, and a repeated call
// then releases it.
int16_t DbfCloseTable(DbfTable* table, bool* released);

// For a table others may write (shared or read-only): rereads the header's
// record count and takes it when it counts more records than the table
// does; *grew (when not null) tells whether it did.  False when the header
// cannot be read or no longer describes the table's records.  An exclusive
// table reads nothing and returns true.
bool DbfRefreshRecordCount(DbfTable* table, bool* grew);
// DbfRefreshRecordCount, true only when the count grew.
bool DbfRecordCountGrew(DbfTable* table);

// DbfGo without the index step: moves to record n and reads it into the
// record buffer.  Returns n, or -1 when n is out of range or the file cannot
// be positioned (the table is then unchanged).
int32_t DbfGoDirect(DbfTable* table, int32_t record);

// True while the record buffer holds no record's contents: the blank image
// that a move past the last record leaves, the zero bytes of a table that
// has read no record since it was opened, or a record that could not be read
// whole (its missing bytes blanks).  Such a buffer is never to be written
// back in place of the record.
bool DbfBufferHoldsNoRecord(const DbfTable* table);

// Reads recordLength bytes from the table file's current position into
// buffer: 0, or 1 when the read fails or comes up short.
int16_t DbfReadCurrent(DbfTable* table, char* buffer);

// Writes the record buffer back to the current record, sets headerDirty and
// touches no index: 0, or 1 when the record may not be written (see
// DbfRecordWritable) or the seek or the write fails.
int16_t DbfWriteCurrent(DbfTable* table);

// True when record n (1 or more) may be written: the file holds it, or
// holds every record before it (records another process appended count,
// whether this table counts them yet or not).  A record further on would be
// written past the end of the file, which only a damaged record count or a
// wrong record number asks for.  Asks the file's length once (a table opened
// exclusive only when it does not know the file to hold those records);
// false when it cannot.
bool DbfRecordWritable(DbfTable* table, int32_t record);

}  // namespace tblkit

#endif  // TBLKIT_TABLE_TABLE_INTERNAL_H
