// Helpers of the open, close, registry and header tests.
#ifndef TBLKIT_TESTS_TABLE_OPEN_TEST_UTIL_H
#define TBLKIT_TESTS_TABLE_OPEN_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>

#include "os/fault.h"
#include "os/os_file.h"
#include "support/temp_dir.h"
#include "table/raw_dbf.h"
#include "table/registry.h"
#include "tblkit32.h"

namespace tblkit {

// True when no open of the file exists: an exclusive open succeeds.
inline bool NobodyHasOpen(const std::string& path) {
  uint32_t handle;
  if (OsOpen(path.c_str(), kOpenIfExists, kModeExclusive, &handle) != kOsOk) return false;
  OsClose(handle);
  return true;
}

class TableFilesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DisarmFaults();
    DbfCloseAll();
  }
  std::string Write(const std::string& name, const testing_support::RawDbf& table) {
    std::string path = dir_.File(name);
    testing_support::WriteFileBytes(path, table.Bytes());
    return path;
  }
  std::string WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::string path = dir_.File(name);
    testing_support::WriteFileBytes(path, bytes);
    return path;
  }
  testing_support::TempDir dir_;
};

}  // namespace tblkit

#endif  // TBLKIT_TESTS_TABLE_OPEN_TEST_UTIL_H
