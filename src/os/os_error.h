// Result codes of the operating-system layer.  They keep the numbers of the
// system the library was designed for, so the status tables of the table
// core (status_map.h) map them unchanged.
#ifndef TBLKIT_OS_OS_ERROR_H
#define TBLKIT_OS_OS_ERROR_H

#include <cstdint>

namespace tblkit {

enum OsResult : uint32_t {
  kOsOk = 0,
  kOsFileNotFound = 2,
  kOsPathNotFound = 3,
  kOsTooManyOpenFiles = 4,
  kOsAccessDenied = 5,
  kOsInvalidHandle = 6,
  kOsNotEnoughMemory = 8,
  kOsInvalidAccess = 12,
  kOsWriteFault = 29,
  kOsReadFault = 30,
  kOsSharingViolation = 32,
  kOsLockViolation = 33,
  kOsFileExists = 80,
  kOsInvalidParameter = 87,
  kOsDiskFull = 112,
  kOsGeneralFailure = 31,
};

// Maps an errno value to the result code above (anything unknown gives
// kOsGeneralFailure).
uint32_t OsResultFromErrno(int err);

}  // namespace tblkit

#endif  // TBLKIT_OS_OS_ERROR_H
