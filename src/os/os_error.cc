/*
 * Folds the errno values of failed system calls into a smaller set of result codes, so causes that
 * share a code cannot be told apart afterwards.
 */
#include "os/os_error.h"

#include <cerrno>

namespace tblkit {

uint32_t OsResultFromErrno(int err) {
  switch (err) {
    case 0:
      return kOsOk;
    case ENOENT:
      return kOsFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kOsPathNotFound;
    case EMFILE:
    case ENFILE:
      return kOsTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kOsAccessDenied;
    // OsOpenForReading falls back to a read-only descriptor on this code and on kOsAccessDenied;
    // an errno moved out of both groups loses that fallback.
    case EROFS:
    case ETXTBSY:
      return kOsInvalidAccess;
    case EBADF:
      return kOsInvalidHandle;
    case ENOMEM:
      return kOsNotEnoughMemory;
    case EIO:
      return kOsWriteFault;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kOsDiskFull;
    case EEXIST:
      return kOsFileExists;
    case EAGAIN:
      return kOsLockViolation;
    case EINVAL:
      return kOsInvalidParameter;
    default:
      return kOsGeneralFailure;
  }
}

}  // namespace tblkit
