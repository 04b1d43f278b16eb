// The export into PostgreSQL: one table made with typed columns (the rule in
// export/column_types.h) and filled by one COPY, in one transaction.  A
// failure at any record (a value its column cannot hold unchanged, a server
// that refuses, the tool ended) leaves the database as it was: no table, or
// the one --replace would have replaced.
#ifndef TBLKIT_EXPORT_POSTGRES_EXPORT_H
#define TBLKIT_EXPORT_POSTGRES_EXPORT_H

#include <string>

#include "base/text_codec.h"
#include "library/table.h"

namespace tool {

struct PostgresTarget {
  std::string conninfo;  // a libpq connection string or URI
  std::string
      name;  // the table to make, any characters; "" for the table's base name in lower case
  bool replace = false;  // drop a table of that name first
};

// Exports records 1 to `records` of `table` (its whole-table lock held),
// their text decoded by `decode`.  Returns the summary line's "table T of database D on
// H".  Field names become lower-case column names, as unquoted SQL names
// them; names that repeat get "_2", "_3"... (said on standard error).
std::string ExportToPostgres(Table& table, int32_t records, const Decoder& decode,
                             const PostgresTarget& target);

}  // namespace tool

#endif  // TBLKIT_EXPORT_POSTGRES_EXPORT_H
