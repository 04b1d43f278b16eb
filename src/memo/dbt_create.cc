// Creating a new table's memo file.
#include "memo/dbt_format.h"
#include "memo/memo_internal.h"
#include "os/os_error.h"
#include "os/os_file.h"

namespace tblkit {

uint32_t MemoCreateFile(const std::string& name, bool* created) {
  *created = false;
  uint32_t handle;
  if (uint32_t r = OsOpen(name.c_str(), kCreateOrReplace, kModeExclusive, &handle); r != kOsOk) return r;
  *created = true;
  unsigned char image[kMemoNewFileSize];
  // Block 0 is this header, so block 1 is the first free one.
  EncodeDbtHeader(1, image);
  image[kMemoBlockSize] = static_cast<unsigned char>(kMemoTerminator);
  uint32_t count = 0;
  uint32_t r = OsWrite(handle, image, sizeof image, &count);
  // A write can report success yet store fewer than all 513 bytes; that counts as a fault.
  if (r == kOsOk && count != sizeof image) r = kOsWriteFault;
  // Closes the handle even after a failed write, whose error takes precedence.
  const uint32_t closed = OsClose(handle);
  return r != kOsOk ? r : closed;
}

}  // namespace tblkit
