// The table the crash and many-process tests write: NAME C(8), VALUE N(6)
// and a memo field NOTES.
#pragma once

#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "tblkit32.h"

namespace durability_test {

constexpr int16_t kName = 0;
constexpr int16_t kValue = 1;
constexpr int16_t kNotes = 2;

// Creates the table empty and leaves it open; null with *status set when
// the creation fails.
inline DbfTable* CreateWorkTable(const std::string& path, int16_t* status) {
  const std::vector<DbfFieldDesc> fields =
      testing_support::FieldList({{"NAME", 'C', 8}, {"VALUE", 'N', 6}, {"NOTES", 'M', 10}});
  return DbfCreate(path.c_str(), 3, fields.data(), status);
}

}  // namespace durability_test
