/*
 * Folds operating-system results into the library's statuses without keeping any state. A result
 * with no case of its own, kOsOk included, becomes DBF_ERR_OS, so these functions are for calls
 * that have already failed.
 */
#include "table/status_map.h"

#include "os/os_error.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

// Opening a file; `notFound` is the status of a file or path that does not exist.
int16_t StatusForOpen(uint32_t osResult, int16_t notFound) {
  switch (osResult) {
    case kOsAccessDenied:
    case kOsInvalidAccess:
      return DBF_ERR_ACCESS_DENIED;
    case kOsFileNotFound:
    case kOsPathNotFound:
      return notFound;
    case kOsTooManyOpenFiles:
      return DBF_ERR_TOO_MANY_FILES;
    default:
      return DBF_ERR_OS;
  }
}

}  // namespace

int16_t StatusForTableOpen(uint32_t osResult) { return StatusForOpen(osResult, DBF_ERR_NOT_FOUND); }

int16_t StatusForMemoOpen(uint32_t osResult) { return StatusForOpen(osResult, DBF_ERR_NO_MEMO_FILE); }

// Unlike the open mappings, kOsInvalidAccess is not grouped with kOsAccessDenied here: it falls
// through to DBF_ERR_OS.
int16_t StatusForCreateWrite(uint32_t osResult) {
  switch (osResult) {
    case kOsInvalidHandle:
      return DBF_ERR_INVALID_HANDLE;
    case kOsAccessDenied:
      return DBF_ERR_ACCESS_DENIED;
    case kOsWriteFault:
      return DBF_ERR_WRITE_FAULT;
    default:
      return DBF_ERR_OS;
  }
}

}  // namespace tblkit
