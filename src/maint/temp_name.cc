#include "maint/temp_name.h"

#include <cstdio>

#include "os/c_file.h"
#include "os/os_error.h"
#include "table/status_map.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

constexpr unsigned kMaxTempNumber = 65535;

// Creates `path` exclusively and closes it: kOsOk, kOsFileExists, or why
// the creation failed.
uint32_t CreateExclusive(const std::string& path) {
  const int16_t handle =
      FileOpen(path.c_str(), kShareRead | kShareWrite, 0, FileCreate::kCreateNew);
  if (handle < 0) return FileLastResult();
  if (FileClose(handle) != 0) {
    // Read before FileDelete runs, so the result reported is that of the close.
    const uint32_t r = FileLastResult();
    FileDelete(path.c_str());
    return r;
  }
  return kOsOk;
}

}  // namespace

std::string TempMemoName(const std::string& tableName) {
  return tableName.substr(0, tableName.size() - 4) + ".DBT";
}

std::string DbfWorkName(const std::string& directory, unsigned n) {
  char base[16];
  std::snprintf(base, sizeof base, "$$%u.DBF", n);
  return directory + base;
}

int16_t DbfTempName(const std::string& directory, bool withMemo, std::string* name,
                    unsigned* number) {
  for (unsigned n = 1; n <= kMaxTempNumber; ++n) {
    const std::string candidate = DbfWorkName(directory, n);
    uint32_t r = CreateExclusive(candidate);
    if (r == kOsFileExists) continue;
    if (r != kOsOk) return StatusForTableOpen(r);
    if (withMemo) {
      r = CreateExclusive(TempMemoName(candidate));
      if (r != kOsOk) {
        FileDelete(candidate.c_str());
        if (r == kOsFileExists) continue;
        return StatusForTableOpen(r);
      }
    }
    *name = candidate;
    if (number != nullptr) *number = n;
    return 0;
  }
  return DBF_ERR_OS;
}

}  // namespace tblkit
