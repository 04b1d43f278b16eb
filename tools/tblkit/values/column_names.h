// Column names for outputs whose readers need them unique (JSON objects, SQL
// tables), from field names that may repeat: writers that cut long names to
// 10 characters leave several fields of one name.
#ifndef TBLKIT_COLUMN_NAMES_H
#define TBLKIT_COLUMN_NAMES_H

#include <string>
#include <vector>

namespace tool {

struct ColumnNames {
  std::vector<std::string> names;    // one a given name, in order
  std::vector<std::string> renamed;  // what each rename did, for the user, one a rename
};

// Each name that repeats an earlier one (ASCII case ignored, as SQL and the
// library's field lookup compare names) becomes NAME_2, NAME_3, ...: the
// first number that makes it unique.
ColumnNames UniqueColumnNames(const std::vector<std::string>& given);

// Writes each rename to standard error, "tblkit: FILE: ...".
void TellRenames(const std::string& file, const ColumnNames& columns);

}  // namespace tool

#endif  // TBLKIT_COLUMN_NAMES_H
