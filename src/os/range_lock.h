// Byte-range locks owned by one open of a file (an open file
// description), so two opens in one process exclude each other just as two
// processes do, and closing one open drops only its own locks.
#ifndef TBLKIT_OS_RANGE_LOCK_H
#define TBLKIT_OS_RANGE_LOCK_H

#include <cstdint>

namespace tblkit {

// Locks [start, start + length) of `fd`, waiting up to `timeoutMs` for a
// conflicting lock of another open to go away.  Returns kOsOk,
// kOsLockViolation after the wait, or another result code.  On a descriptor
// opened read-only the lock is taken shared: it still excludes every
// exclusive lock of the other opens, but not their read-only locks.
uint32_t LockRange(int fd, int64_t start, int64_t length, uint32_t timeoutMs);

// The same as a shared lock, on any descriptor: it excludes the exclusive
// locks of other opens and is compatible with their shared ones.
uint32_t LockRangeShared(int fd, int64_t start, int64_t length, uint32_t timeoutMs);

// Releases [start, start + length) of `fd`; never waits.
uint32_t UnlockRange(int fd, int64_t start, int64_t length);

}  // namespace tblkit

#endif  // TBLKIT_OS_RANGE_LOCK_H
