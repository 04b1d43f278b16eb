#include "os/share_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <thread>

#include "os/os_error.h"

namespace tblkit {
namespace {

// Sentinel bytes: access read, access write, deny read, deny write.
constexpr off_t kSentinelBase = off_t{1} << 62;
constexpr off_t kSentinelCount = 4;
constexpr off_t AccessByte(unsigned kind) { return kSentinelBase + (kind == kShareRead ? 0 : 1); }
constexpr off_t DenyByte(unsigned kind) { return kSentinelBase + (kind == kShareRead ? 2 : 3); }

struct flock Bytes(short type, off_t offset, off_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  return fl;
}

uint32_t HoldByte(int fd, off_t offset) {
  struct flock fl = Bytes(F_RDLCK, offset, 1);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return kOsOk;
  // A write lock on a sentinel is never taken, so a shared lock only fails
  // for reasons of the system (no lock support, no memory).
  return OsResultFromErrno(errno);
}

void DropSentinels(int fd) {
  struct flock fl = Bytes(F_UNLCK, kSentinelBase, kSentinelCount);
  (void)fcntl(fd, F_OFD_SETLK, &fl);
}

// True when an open other than `fd` holds the byte, or the test itself
// fails (*result then tells why).
bool OthersHoldByte(int fd, off_t offset, uint32_t* result) {
  struct flock fl = Bytes(F_WRLCK, offset, 1);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    *result = OsResultFromErrno(errno);
    return true;
  }
  return fl.l_type != F_UNLCK;
}

// kOsOk when no other open conflicts with (access, deny), else
// kOsSharingViolation or the result of a failing test.
uint32_t TestOthers(int fd, unsigned access, unsigned deny) {
  for (unsigned kind : {kShareRead, kShareWrite}) {
    uint32_t result = kOsSharingViolation;
    if ((access & kind) && OthersHoldByte(fd, DenyByte(kind), &result)) return result;
    if ((deny & kind) && OthersHoldByte(fd, AccessByte(kind), &result)) return result;
  }
  return kOsOk;
}

uint32_t HoldOwn(int fd, unsigned access, unsigned deny) {
  for (unsigned kind : {kShareRead, kShareWrite}) {
    if (access & kind) {
      if (uint32_t r = HoldByte(fd, AccessByte(kind)); r != kOsOk) return r;
    }
    if (deny & kind) {
      if (uint32_t r = HoldByte(fd, DenyByte(kind)); r != kOsOk) return r;
    }
  }
  return kOsOk;
}

// A pause that grows with the round and differs between processes and
// descriptors, so two racing opens fall out of step.
void PauseBeforeRetry(int fd, int round) {
  const auto spread = static_cast<unsigned>(getpid()) * 2654435761u + static_cast<unsigned>(fd) * 40503u;
  const unsigned micros = (200u << round) + spread % (100u << round);
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

void DropDenyBytes(int fd) {
  struct flock fl = Bytes(F_UNLCK, DenyByte(kShareRead), 2);
  (void)fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

uint32_t DenyOthers(int fd, unsigned access) {
  const unsigned all = kShareRead | kShareWrite;
  if (uint32_t r = TestOthers(fd, access, all); r != kOsOk) return r;
  uint32_t r = HoldOwn(fd, 0, all);
  // An open that raced past the first test holds its access bytes by now,
  // and the second test sees it; it in turn sees these deny bytes.
  if (r == kOsOk) r = TestOthers(fd, access, all);
  if (r != kOsOk) DropDenyBytes(fd);
  return r;
}

void AllowOthers(int fd) { DropDenyBytes(fd); }

uint32_t ApplyShareMode(int fd, unsigned access, unsigned deny) {
  for (int round = 0;; ++round) {
    if (uint32_t r = TestOthers(fd, access, deny); r != kOsOk) return r;
    if (uint32_t r = HoldOwn(fd, access, deny); r != kOsOk) return r;
    const uint32_t r = TestOthers(fd, access, deny);
    if (r == kOsOk) return kOsOk;
    DropSentinels(fd);
    if (r != kOsSharingViolation || round + 1 >= kShareRaceAttempts) return r;
    PauseBeforeRetry(fd, round);
  }
}

}  // namespace tblkit
