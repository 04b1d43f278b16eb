// `check` of an index against its table: the header, every page reached
// from the root (once each, inside the file, entries of one kind), the keys
// in order and no interior key below its subtree, exactly one entry per
// record, and each entry's key equal to what the key expression gives for
// its record now (found by building a fresh index aside and comparing).
#ifndef TBLKIT_INDEX_CHECK_H
#define TBLKIT_INDEX_CHECK_H

#include <string>

#include "check/fault_log.h"
#include "library/table.h"

namespace tool {

struct IndexSummary {
  std::string expression;      // as stored, for a rebuild
  std::string expressionText;  // as printed
  int64_t entries = 0;
  int depth = 0;
  int32_t pages = 0;
  // Whether a build from the expression can replace the file: the
  // expression compiles for the table and gives a key.
  bool rebuildable = false;
};

IndexSummary CheckIndex(Table& table, const std::string& path, FaultLog& log);

}  // namespace tool

#endif  // TBLKIT_INDEX_CHECK_H
