// File services for table (DBF) and memo (DBT) files, on 32-bit handles.
//
// Every call returns kOsOk or an OsResult code (os_error.h).  The open flags
// and open-mode words keep the values the table core passes:
//   open flags   0x0001 open if it exists, fail if not
//                0x0012 create if new, replace if it exists
//                0x0010 create if new, fail if it exists (kOsFileExists;
//                       a symbolic link under the name counts as a file)
//   open mode    bits 0-2 access (0 read-only, 1 write-only, 2 read-write)
//                bits 4-6 sharing (0x10 deny read and write, 0x20 deny write,
//                         0x30 deny read, 0x40 deny none)
//                bit 7    not inherited by child processes
//   e.g. 0x0092 exclusive read-write, 0x00C0 shared read-only,
//        0x00C2 shared read-write.
// Share modes hold between all opens, in this and in other processes
// (share_mode.h).  A file replaced by 0x0012 is truncated only after its
// share mode was granted, so a denied open never destroys data.
#ifndef TBLKIT_OS_OS_FILE_H
#define TBLKIT_OS_OS_FILE_H

#include <cstdint>

#include "os/os_error.h"

namespace tblkit {

constexpr uint16_t kOpenIfExists = 0x0001;
constexpr uint16_t kCreateOrReplace = 0x0012;
constexpr uint16_t kCreateNewOnly = 0x0010;

constexpr uint16_t kModeAccessMask = 0x0007;
constexpr uint16_t kModeReadOnly = 0x0000;
constexpr uint16_t kModeWriteOnly = 0x0001;
constexpr uint16_t kModeReadWrite = 0x0002;
constexpr uint16_t kModeShareMask = 0x0070;
constexpr uint16_t kModeDenyReadWrite = 0x0010;
constexpr uint16_t kModeDenyWrite = 0x0020;
constexpr uint16_t kModeDenyRead = 0x0030;
constexpr uint16_t kModeDenyNone = 0x0040;
constexpr uint16_t kModeNoInherit = 0x0080;

constexpr uint16_t kModeExclusive = kModeReadWrite | kModeDenyReadWrite | kModeNoInherit;  // 0x0092
constexpr uint16_t kModeSharedRead = kModeReadOnly | kModeDenyNone | kModeNoInherit;        // 0x00C0
constexpr uint16_t kModeSharedWrite = kModeReadWrite | kModeDenyNone | kModeNoInherit;      // 0x00C2

uint32_t OsOpen(const char* name, uint16_t openFlags, uint16_t openMode, uint32_t* handle);
// Opens an existing file for reading, with the share mode of `openMode`
// and read access only, as OsOpen with a read-only mode word does.  The
// descriptor can also write where the file and its file system allow it,
// because a byte-range lock taken through a read-only descriptor can only be
// shared: through this one, locks are exclusive.  Every write through the
// handle is refused all the same (kOsAccessDenied).  A file or mount that
// cannot be written is opened through a read-only descriptor, whose locks
// stay shared.  *exclusiveLocks tells which of the two it got.
uint32_t OsOpenForReading(const char* name, uint16_t openMode, uint32_t* handle, bool* exclusiveLocks);
// Reads up to `length` bytes; *count receives how many were read (fewer
// only at the end of the file).
uint32_t OsRead(uint32_t handle, void* buffer, uint32_t length, uint32_t* count);
uint32_t OsWrite(uint32_t handle, const void* buffer, uint32_t length, uint32_t* count);
// Positions the handle at `offset` bytes from the start of the file.
uint32_t OsSeek(uint32_t handle, int64_t offset);
// The file's length in bytes, from one fstat.
uint32_t OsFileSize(uint32_t handle, int64_t* size);
// Exclusive lock of [start, start + length), waiting up to timeoutMs.
uint32_t OsLock(uint32_t handle, int64_t start, int64_t length, uint32_t timeoutMs);
uint32_t OsUnlock(uint32_t handle, int64_t start, int64_t length);
// Releases the handle whatever the result: as on Linux, a close that
// reports an error has still released the descriptor, so a failed close is
// never retried (the number may by then name another file).
uint32_t OsClose(uint32_t handle);

// Turns an open that denies nothing into one that denies every other open,
// when no other open of the file exists in this or another process: kOsOk,
// or kOsSharingViolation (nothing changed).  Held until the handle is
// closed, also when the file is renamed or deleted meanwhile.  Faults of
// kind kLock apply.
uint32_t OsDenyOthers(uint32_t handle);
// Ends the denial of OsDenyOthers; the handle stays open as before.
void OsAllowOthers(uint32_t handle);

// Read or write all of `length` bytes at `offset`: true only when every
// byte moved.  The common form of the table and memo code's positioned I/O:
// one positioned read or write each, which leaves the handle's position
// alone; fault injection takes each for the seek and the read or write it
// stands for.
bool OsReadAt(uint32_t handle, int64_t offset, void* buffer, uint32_t length);
bool OsWriteAt(uint32_t handle, int64_t offset, const void* buffer, uint32_t length);

// One positioned read of up to `length` bytes at `offset`, in one system
// call that leaves the handle's position alone.  *count receives how many
// bytes were read (fewer only at the end of the file); *positioned is false
// when the offset could not be reached and nothing was read.  Fault
// injection takes it for the seek and the read it stands for.
uint32_t OsReadAtMost(uint32_t handle, int64_t offset, void* buffer, uint32_t length, uint32_t* count,
                      bool* positioned);

struct OsDateTime {
  uint16_t year;
  uint8_t month, day, hours, minutes, seconds;
};
// The local date and time of the system clock.
OsDateTime OsNow();

}  // namespace tblkit

#endif  // TBLKIT_OS_OS_FILE_H
