// The record count of a table others may write, brought up to the file's.
//
// A shared or read-only table reads the header's count at open; other
// processes append after that, so a record number beyond the open's count
// may well be a record the file holds.  Whatever would refuse such a number
// (a move, a seek or walk landing there, a rebuild counting its records)
// asks the header once first.  The count only grows here: a smaller count
// in the file is one whose write-back failed behind this table's own
// appends.  An exclusive table is the file's only writer and knows its count.
#include "table/dbf_header.h"
#include "table/exclusive_file.h"
#include "table/table_internal.h"

namespace tblkit {

bool DbfRefreshRecordCount(DbfTable* table, bool* grew) {
  bool grown = false;
  if (grew != nullptr) *grew = false;
  if (DbfOpenedExclusive(table)) return true;
  DbfHeader stored;
  if (!DbfStoredHeader(table, &stored)) return false;
  if (stored.headerLength != table->headerLength || stored.recordLength != table->recordLength)
    return false;
  if (stored.recordCount > table->recordCount) {
    table->recordCount = stored.recordCount;
    grown = true;
  }
  if (grew != nullptr) *grew = grown;
  return true;
}

bool DbfRecordCountGrew(DbfTable* table) {
  bool grew = false;
  return DbfRefreshRecordCount(table, &grew) && grew;
}

}  // namespace tblkit
