#include "os/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "os/fault.h"
#include "os/fd_io.h"
#include "os/os_error.h"
#include "os/range_lock.h"
#include "os/share_mode.h"
#include "os/write_refusal.h"

namespace tblkit {
namespace {

// Access values other than 0 and 1 count as read-write: 0x0092 & 0x0007 is 2, which gives both
// bits.
unsigned AccessOf(uint16_t mode) {
  switch (mode & kModeAccessMask) {
    case kModeReadOnly:
      return kShareRead;
    case kModeWriteOnly:
      return kShareWrite;
    default:
      return kShareRead | kShareWrite;
  }
}

// Picks the kinds of access that other opens are denied. 0x0092 & 0x0070 is 0x10 and denies both;
// 0x00C2 & 0x0070 is 0x40 and falls to the default, which denies nothing.
unsigned DenyOf(uint16_t mode) {
  switch (mode & kModeShareMask) {
    case kModeDenyReadWrite:
      return kShareRead | kShareWrite;
    case kModeDenyWrite:
      return kShareWrite;
    case kModeDenyRead:
      return kShareRead;
    default:
      return 0;
  }
}

int PosixFlags(uint16_t openFlags, uint16_t mode) {
  int flags = 0;
  switch (mode & kModeAccessMask) {
    case kModeReadOnly:
      flags = O_RDONLY;
      break;
    case kModeWriteOnly:
      flags = O_WRONLY;
      break;
    default:
      flags = O_RDWR;
  }
  if (mode & kModeNoInherit) flags |= O_CLOEXEC;
  // The high digit decides creation: 0x0012 has 0x0010 set and adds O_CREAT, 0x0001 does not.
  // O_TRUNC is left out on purpose, because it would empty the file inside open(), before the
  // share mode is tested.
  if ((openFlags & 0x00F0) == 0x0010) flags |= O_CREAT;
  return flags;
}

int Fd(uint32_t handle) { return static_cast<int>(handle); }

}  // namespace

namespace {

// Opens `name` with the descriptor access `posixAccess` (O_RDONLY, O_WRONLY
// or O_RDWR) and the share mode of `openMode`.
uint32_t OpenWithAccess(const char* name, uint16_t openFlags, uint16_t openMode, int posixAccess,
                        uint32_t* handle) {
  uint32_t injected;
  if (TakeFault(FaultOp::kOpen, &injected)) return injected;
  if (name == nullptr || *name == '\0') return kOsFileNotFound;
  const bool replace = (openFlags & 0x000F) == 0x0002;
  const bool openExisting = (openFlags & 0x000F) == 0x0001;
  const bool createNew = openFlags == kCreateNewOnly;
  if (!replace && !openExisting && !createNew) {
    // Only "open if it exists", "replace if it exists" and "create if new,
    // fail if it exists" are used.
    return kOsInvalidParameter;
  }
  int flags = (PosixFlags(openFlags, openMode) & ~O_ACCMODE) | posixAccess;
  if (createNew) flags |= O_EXCL;
  // O_NONBLOCK: a FIFO or device must not block the open (KeepRegularFile).
  int fd = open(name, flags | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return OsResultFromErrno(errno);
  if (!KeepRegularFile(fd)) {
    close(fd);
    return kOsAccessDenied;
  }
  const uint32_t r = ShareThenTruncate(fd, AccessOf(openMode), DenyOf(openMode), replace);
  if (r != kOsOk) {
    close(fd);
    return r;
  }
  *handle = static_cast<uint32_t>(fd);
  return kOsOk;
}

}  // namespace

uint32_t OsOpen(const char* name, uint16_t openFlags, uint16_t openMode, uint32_t* handle) {
  return OpenWithAccess(name, openFlags, openMode, PosixFlags(openFlags, openMode) & O_ACCMODE, handle);
}

uint32_t OsOpenForReading(const char* name, uint16_t openMode, uint32_t* handle, bool* exclusiveLocks) {
  // Only the access bits are replaced; sharing and inheritance stay as asked, so 0x00C2 becomes
  // 0x00C0.
  openMode = static_cast<uint16_t>((openMode & ~kModeAccessMask) | kModeReadOnly);
  *exclusiveLocks = false;
  // A failure other than the two tested below, such as kOsSharingViolation or kOsFileNotFound, is
  // returned without a second attempt. The second attempt is a full open that asks the fault hook
  // and applies the share mode again.
  uint32_t r = OpenWithAccess(name, kOpenIfExists, openMode, O_RDWR, handle);
  if (r == kOsOk) {
    // A writable descriptor is handed out only once its writes are marked as refused. If the mark
    // cannot be set, the descriptor is closed and the result is set to a code that leads to the
    // read-only open below.
    if (RefuseWrites(Fd(*handle))) {
      *exclusiveLocks = true;
      return kOsOk;
    }
    close(Fd(*handle));
    r = kOsAccessDenied;
  }
  // A file or mount that cannot be written (EACCES, EPERM, EROFS, ETXTBSY)
  // is still read, through a read-only descriptor.
  if (r != kOsAccessDenied && r != kOsInvalidAccess) return r;
  return OpenWithAccess(name, kOpenIfExists, openMode, O_RDONLY, handle);
}

uint32_t OsRead(uint32_t handle, void* buffer, uint32_t length, uint32_t* count) {
  *count = 0;
  uint32_t injected;
  if (TakeFault(FaultOp::kRead, &injected)) return injected;
  return ReadFully(Fd(handle), buffer, length, count);
}

uint32_t OsWrite(uint32_t handle, const void* buffer, uint32_t length, uint32_t* count) {
  *count = 0;
  uint32_t injected, partial;
  // Determined ahead of the fault branch, so that an injected short write cannot put bytes into a
  // file opened for reading. The injected result still takes precedence over kOsAccessDenied.
  const bool refused = WritesRefused(Fd(handle));
  if (TakeWriteFault(length, &injected, &partial)) {
    // A write cut short: some bytes reach the file, then the failure.
    if (partial > 0 && !refused) WriteFully(Fd(handle), buffer, partial, count);
    return injected;
  }
  if (refused) return kOsAccessDenied;
  return WriteFully(Fd(handle), buffer, length, count);
}

uint32_t OsSeek(uint32_t handle, int64_t offset) {
  uint32_t injected;
  if (TakeFault(FaultOp::kSeek, &injected)) return injected;
  if (offset < 0) return kOsInvalidParameter;
  if (lseek(Fd(handle), static_cast<off_t>(offset), SEEK_SET) < 0) return OsResultFromErrno(errno);
  return kOsOk;
}

uint32_t OsFileSize(uint32_t handle, int64_t* size) {
  uint32_t injected;
  if (TakeFault(FaultOp::kSize, &injected)) return injected;
  struct stat st;
  if (fstat(Fd(handle), &st) != 0) return OsResultFromErrno(errno);
  *size = static_cast<int64_t>(st.st_size);
  return kOsOk;
}

uint32_t OsLock(uint32_t handle, int64_t start, int64_t length, uint32_t timeoutMs) {
  return LockRange(Fd(handle), start, length, timeoutMs);
}

uint32_t OsUnlock(uint32_t handle, int64_t start, int64_t length) {
  return UnlockRange(Fd(handle), start, length);
}

uint32_t OsDenyOthers(uint32_t handle) {
  uint32_t injected;
  if (TakeFault(FaultOp::kLock, &injected)) return injected;
  const int flags = fcntl(Fd(handle), F_GETFL);
  if (flags < 0) return OsResultFromErrno(errno);
  // The access is rebuilt from the descriptor's own flags, since the mode word of the open is not
  // kept. A handle that OsOpenForReading opened with O_RDWR therefore counts as reading and
  // writing here.
  const unsigned access = (flags & O_ACCMODE) == O_RDONLY   ? kShareRead
                          : (flags & O_ACCMODE) == O_WRONLY ? kShareWrite
                                                            : kShareRead | kShareWrite;
  return DenyOthers(Fd(handle), access);
}

// Both deny bytes are dropped whichever call set them, so on a handle whose open already denied
// others this ends that denial too.
void OsAllowOthers(uint32_t handle) { AllowOthers(Fd(handle)); }

uint32_t OsClose(uint32_t handle) {
  // An injected failure releases the descriptor as a failing close() does.
  uint32_t injected;
  const bool refused = TakeFault(FaultOp::kClose, &injected);
  // This must come before close(): once the number is free, another open may receive it, and the
  // old mark would then refuse that file's writes or the new mark would be erased.
  ForgetWriteRefusal(Fd(handle));
  // EINTR counts as closed because Linux has released the descriptor by then. An injected failure
  // hides the result of the real close, which still runs.
  if (close(Fd(handle)) != 0 && errno != EINTR && !refused) return OsResultFromErrno(errno);
  return refused ? injected : kOsOk;
}

bool OsReadAt(uint32_t handle, int64_t offset, void* buffer, uint32_t length) {
  uint32_t count = 0;
  bool positioned = false;
  // A read cut short by the end of the file is kOsOk in OsReadAtMost, so the count decides: 32
  // bytes asked at offset 100 of a 120-byte file give 20 and false.
  return OsReadAtMost(handle, offset, buffer, length, &count, &positioned) == kOsOk && count == length;
}

// The seek and the write of OsSeek and OsWrite, as one pwrite; a write
// fault may cut it short as it does OsWrite.
bool OsWriteAt(uint32_t handle, int64_t offset, const void* buffer, uint32_t length) {
  uint32_t injected, partial;
  if (TakeFault(FaultOp::kSeek, &injected) || offset < 0) return false;
  const bool refused = WritesRefused(Fd(handle));
  uint32_t count = 0;
  if (TakeWriteFault(length, &injected, &partial)) {
    if (partial > 0 && !refused) WriteFullyAt(Fd(handle), buffer, partial, offset, &count);
    return false;
  }
  if (refused) return false;
  return WriteFullyAt(Fd(handle), buffer, length, offset, &count) == kOsOk && count == length;
}

uint32_t OsReadAtMost(uint32_t handle, int64_t offset, void* buffer, uint32_t length, uint32_t* count,
                      bool* positioned) {
  *count = 0;
  *positioned = false;
  uint32_t injected;
  // Up to the offset test *positioned stays false, which lets the caller tell a failed seek from a
  // failed read: a negative offset leaves it false, an injected read fault returns with it true
  // and *count 0.
  if (TakeFault(FaultOp::kSeek, &injected)) return injected;
  if (offset < 0) return kOsInvalidParameter;
  *positioned = true;
  if (TakeFault(FaultOp::kRead, &injected)) return injected;
  return ReadFullyAt(Fd(handle), buffer, length, offset, count);
}

OsDateTime OsNow() {
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  OsDateTime dt;
  // tm_year counts from 1900 and tm_mon from 0, so 99 and 11 become 1999 and 12.
  dt.year = static_cast<uint16_t>(local.tm_year + 1900);
  dt.month = static_cast<uint8_t>(local.tm_mon + 1);
  dt.day = static_cast<uint8_t>(local.tm_mday);
  dt.hours = static_cast<uint8_t>(local.tm_hour);
  dt.minutes = static_cast<uint8_t>(local.tm_min);
  dt.seconds = static_cast<uint8_t>(local.tm_sec);
  return dt;
}

}  // namespace tblkit
