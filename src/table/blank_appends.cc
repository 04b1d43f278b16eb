#include "table/blank_appends.h"

#include <algorithm>

#include "table/table_state.h"

namespace tblkit {

bool DbfIsUnwrittenBlankAppend(const DbfTable* table, int32_t record, const char* image) {
  const BlankAppends& run = StateOf(table)->blankAppends;
  if (run.first == 0 || record < run.first || record > run.last) return false;
  const char* end = image + table->recordLength;
  return std::all_of(image, end, [](char c) { return c == ' '; });
}

}  // namespace tblkit
