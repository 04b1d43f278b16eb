// A table written into an SQLite database as one SQLite table with typed
// columns (export/column_types.h), in one transaction: all rows or none.
#ifndef TBLKIT_SQLITE_EXPORT_H
#define TBLKIT_SQLITE_EXPORT_H

#include <cstdint>
#include <string>

#include "base/text_codec.h"
#include "library/table.h"

namespace tool {

struct SqliteTarget {
  std::string database;  // the database file, created when missing
  std::string name;      // the SQLite table
  bool replace = false;  // drop an SQLite table of that name first
};

// Writes records 1 to `records` of `table` (locked by the caller).  A
// database file this call created is removed again when it fails.
void ExportToSqlite(Table& table, int32_t records, const Decoder& decode,
                    const SqliteTarget& target);

}  // namespace tool

#endif  // TBLKIT_SQLITE_EXPORT_H
