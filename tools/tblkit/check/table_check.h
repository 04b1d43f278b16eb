// `check` of a table: the header against the file's length and the fields,
// every deletion byte, every field's bytes against its type, and every memo
// pointer against the memo file.
#ifndef TBLKIT_TABLE_CHECK_H
#define TBLKIT_TABLE_CHECK_H

#include "check/fault_log.h"
#include "library/table.h"

namespace tool {

struct TableSummary {
  int32_t records = 0;
  int32_t deleted = 0;
};

// Reports each fault to `log`, one line each, with the record.
TableSummary CheckTable(const Table& table, FaultLog& log);

// For a table the library refuses to open: what its header and field
// descriptors, read directly, show wrong.
void CheckUnopenedTable(const std::string& path, FaultLog& log);

}  // namespace tool

#endif  // TBLKIT_TABLE_CHECK_H
