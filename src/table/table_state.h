// What the table core keeps about an open table beyond the public record.
// Every DbfTable the library hands out is the first member of a
// DbfTableState, allocated and freed by open and close.
#ifndef TBLKIT_TABLE_TABLE_STATE_H
#define TBLKIT_TABLE_TABLE_STATE_H

#include <type_traits>

#include "table/blank_appends.h"
#include "table/exclusive_file.h"
#include "table/read_ahead.h"
#include "tblkit32.h"

namespace tblkit {

struct DbfTableState {
  DbfTable table;
  // The record buffer does not hold the current record's contents: it holds
  // the blank image of a move past the last record, the zero bytes of a
  // table that has not read a record since it was opened, or a record that
  // could not be read whole.  Set by open, by that move and by a failed
  // read; cleared by every move that reads a record whole and by every
  // write of the buffer to the current record.
  bool bufferHoldsNoRecord;
  // DbfClose ran once and the system refused to close the table file (the
  // descriptor is released all the same): the header write-back, the
  // indexes, the memo file, the registry entry and the table file are done
  // with, and a repeated DbfClose only releases the record.  closeResult is
  // the result of the first close's other steps.
  bool closeRefused;
  int16_t closeResult;
  // Records read ahead for the moves of an exclusive table (read_ahead.h).
  ReadAhead readAhead;
  // What an exclusive table knows of its file (exclusive_file.h).
  ExclusiveFile exclusive;
  // Records this table appended blank and has not written (blank_appends.h).
  BlankAppends blankAppends;
};

static_assert(std::is_standard_layout<DbfTableState>::value, "DbfTable must be the first member");

inline DbfTableState* StateOf(DbfTable* table) { return reinterpret_cast<DbfTableState*>(table); }
inline const DbfTableState* StateOf(const DbfTable* table) {
  return reinterpret_cast<const DbfTableState*>(table);
}

}  // namespace tblkit

#endif  // TBLKIT_TABLE_TABLE_STATE_H
