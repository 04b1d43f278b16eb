#include "os/share_mode.h"

#include <fcntl.h>

#include <cerrno>
#include <initializer_list>

#include "os/os_error.h"

namespace tblkit {
namespace {

// Sentinel bytes: access read, access write, deny read, deny write.
constexpr off_t kSentinelBase = off_t{1} << 62;
constexpr off_t AccessByte(unsigned kind) { return kSentinelBase + (kind == kShareRead ? 0 : 1); }
constexpr off_t DenyByte(unsigned kind) { return kSentinelBase + (kind == kShareRead ? 2 : 3); }

struct flock ByteAt(short type, off_t offset) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return fl;
}

uint32_t HoldByte(int fd, off_t offset) {
  struct flock fl = ByteAt(F_RDLCK, offset);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return kOsOk;
  // A write lock on a sentinel is never taken, so a shared lock only fails
  // for reasons of the system (no lock support, no memory).
  return OsResultFromErrno(errno);
}

// True when an open other than `fd` holds the byte.
bool OthersHoldByte(int fd, off_t offset, uint32_t* result) {
  struct flock fl = ByteAt(F_WRLCK, offset);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    *result = OsResultFromErrno(errno);
    return true;
  }
  return fl.l_type != F_UNLCK;
}

}  // namespace

uint32_t ApplyShareMode(int fd, unsigned access, unsigned deny) {
  for (unsigned kind : {kShareRead, kShareWrite}) {
    if (access & kind) {
      if (uint32_t r = HoldByte(fd, AccessByte(kind)); r != kOsOk) return r;
    }
    if (deny & kind) {
      if (uint32_t r = HoldByte(fd, DenyByte(kind)); r != kOsOk) return r;
    }
  }
  for (unsigned kind : {kShareRead, kShareWrite}) {
    uint32_t result = kOsSharingViolation;
    if ((access & kind) && OthersHoldByte(fd, DenyByte(kind), &result)) return result;
    if ((deny & kind) && OthersHoldByte(fd, AccessByte(kind), &result)) return result;
  }
  return kOsOk;
}

}  // namespace tblkit
