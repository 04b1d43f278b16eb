#include "os/range_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "os/fault.h"
#include "os/os_error.h"

namespace tblkit {
namespace {

struct flock Range(short type, int64_t start, int64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  return fl;
}

// Takes the lock `fl` describes, waiting up to `timeoutMs` for conflicting
// locks of other opens to go away.  With `downgrade`, a descriptor that can
// take only shared locks (EBADF for an exclusive one) takes a shared one.
uint32_t TakeLock(int fd, struct flock fl, uint32_t timeoutMs, bool downgrade) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline;  // set at the first conflict: an uncontended lock asks no clock
  bool waiting = false;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return kOsOk;
    if (errno == EINTR) continue;
    if (downgrade && errno == EBADF && fl.l_type == F_WRLCK) {
      fl.l_type = F_RDLCK;
      continue;
    }
    if (errno != EAGAIN && errno != EACCES) return OsResultFromErrno(errno);
    const auto now = Clock::now();
    if (!waiting) {
      deadline = now + std::chrono::milliseconds(timeoutMs);
      waiting = true;
    }
    if (now >= deadline) return kOsLockViolation;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    if (pause < std::chrono::milliseconds(16)) pause *= 2;
  }
}

}  // namespace

uint32_t LockRange(int fd, int64_t start, int64_t length, uint32_t timeoutMs) {
  uint32_t injected;
  if (TakeFault(FaultOp::kLock, &injected)) return injected;
  if (start < 0 || length <= 0) return kOsInvalidParameter;
  // An exclusive lock; a descriptor open for reading only can take only a
  // shared one, which the system tells by refusing the exclusive one with
  // EBADF.  Trying first spares asking for the access mode at every lock.
  return TakeLock(fd, Range(F_WRLCK, start, length), timeoutMs, true);
}

uint32_t LockRangeShared(int fd, int64_t start, int64_t length, uint32_t timeoutMs) {
  uint32_t injected;
  if (TakeFault(FaultOp::kLock, &injected)) return injected;
  if (start < 0 || length <= 0) return kOsInvalidParameter;
  return TakeLock(fd, Range(F_RDLCK, start, length), timeoutMs, false);
}

uint32_t UnlockRange(int fd, int64_t start, int64_t length) {
  uint32_t injected;
  if (TakeFault(FaultOp::kUnlock, &injected)) return injected;
  if (start < 0 || length <= 0) return kOsInvalidParameter;
  struct flock fl = Range(F_UNLCK, start, length);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return kOsOk;
  return OsResultFromErrno(errno);
}

}  // namespace tblkit
