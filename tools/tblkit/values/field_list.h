// The field list of `tblkit create`: "NAME C(20), BORN D, AMOUNT N(10,2),
// ACTIVE L, NOTES M".
#ifndef TBLKIT_FIELD_LIST_H
#define TBLKIT_FIELD_LIST_H

#include <string>
#include <vector>

#include "tblkit32.h"

namespace tool {

// Parses and checks the list: names of 1 to 10 letters, digits and
// underscores starting with a letter, unique (case ignored; stored upper
// case); C(1-255), N and F (1-255[,decimals]) with decimals, when nonzero, at
// most width - 2: every width the file format holds; D, L and M without
// widths (or with 8, 1 and 10).  Throws UsageError saying which item is
// wrong and why.
std::vector<DbfFieldDesc> ParseFieldList(const std::string& text);

}  // namespace tool

#endif  // TBLKIT_FIELD_LIST_H
