#include "table/status_map.h"

#include "os/os_error.h"
#include "tblkit32.h"

namespace tblkit {

int16_t StatusForTableOpen(uint32_t osResult) {
  switch (osResult) {
    case kOsAccessDenied:
    case kOsInvalidAccess:
      return DBF_ERR_ACCESS_DENIED;
    case kOsFileNotFound:
    case kOsPathNotFound:
      return DBF_ERR_NOT_FOUND;
    case kOsTooManyOpenFiles:
      return DBF_ERR_TOO_MANY_FILES;
    default:
      return DBF_ERR_OS;
  }
}

int16_t StatusForMemoOpen(uint32_t osResult) {
  switch (osResult) {
    case kOsAccessDenied:
    case kOsInvalidAccess:
      return DBF_ERR_ACCESS_DENIED;
    case kOsFileNotFound:
    case kOsPathNotFound:
      return DBF_ERR_NO_MEMO_FILE;
    case kOsTooManyOpenFiles:
      return DBF_ERR_TOO_MANY_FILES;
    default:
      return DBF_ERR_OS;
  }
}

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
