// Builds DBF table files byte by byte for tests, independently of the
// library's own writer, so a fixture can also be made malformed on purpose.
#ifndef TBLKIT_TESTS_SUPPORT_DBF_BUILDER_H
#define TBLKIT_TESTS_SUPPORT_DBF_BUILDER_H

#include <string>
#include <vector>

#include "tblkit32.h"

namespace testing_support {

struct FieldSpec {
  std::string name;
  char type;
  int width;
  int decimals = 0;
};

struct RecordSpec {
  std::vector<std::string> values;  // one per field, padded with blanks or cut to its width
  bool deleted = false;
};

// The complete file: header (version 0x03, or 0x83 with a memo field; date
// 2026-12-21), descriptors, terminator, records, end-of-file byte.
std::vector<unsigned char> BuildDbf(const std::vector<FieldSpec>& fields,
                                    const std::vector<RecordSpec>& records);

// The same fields as a creation list for DbfCreate: names NUL-padded, widths
// and decimals as given.
std::vector<DbfFieldDesc> FieldList(const std::vector<FieldSpec>& fields);

// Writes BuildDbf's bytes to `path` and returns `path`.
std::string WriteDbf(const std::string& path, const std::vector<FieldSpec>& fields,
                     const std::vector<RecordSpec>& records);

}  // namespace testing_support

#endif  // TBLKIT_TESTS_SUPPORT_DBF_BUILDER_H
