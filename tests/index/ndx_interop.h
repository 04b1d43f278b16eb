// The table another dBASE tool wrote, with its three indexes
// (tests/data/interop: XB.DBF; XBNAME.NDX on NAME, XBAMT.NDX on AMOUNT as
// doubles, XBBORN.NDX on BORN as 8 characters), copied into a test's
// directory so that nothing a test does can change the fixtures.
#ifndef TBLKIT_TESTS_INDEX_NDX_INTEROP_H
#define TBLKIT_TESTS_INDEX_NDX_INTEROP_H

#include <cstdint>
#include <string>

#include "support/temp_dir.h"
#include "tblkit32.h"

namespace ndx_test {

// Copies the four files into `dir` and opens the copy of XB.DBF in `mode`;
// *status is DbfOpen's.
inline DbfTable* OpenInteropCopy(const testing_support::TempDir& dir, int16_t mode,
                                 int16_t* status) {
  for (const char* f : {"XB.DBF", "XBNAME.NDX", "XBAMT.NDX", "XBBORN.NDX"}) {
    testing_support::CopyFile(std::string(TBLKIT_INTEROP_DIR) + "/" + f, dir.File(f));
  }
  return DbfOpen(dir.File("XB.DBF").c_str(), mode, status);
}

}  // namespace ndx_test

#endif  // TBLKIT_TESTS_INDEX_NDX_INTEROP_H
