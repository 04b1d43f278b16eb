// The descriptor-level steps both file layers share: the table and memo file
// services (os_file.h) and the C-level layer of index and work files
// (c_file.h).  Results are OsResult codes (os_error.h).
#ifndef TBLKIT_OS_FD_IO_H
#define TBLKIT_OS_FD_IO_H

#include <cstdint>

namespace tblkit {

// True when `fd` is a regular file, which is then made blocking again.  Both
// layers open with O_NONBLOCK so that a FIFO or device named by the caller
// cannot block the open; only regular files are kept, and those never block.
bool KeepRegularFile(int fd);

// Applies the share mode (share_mode.h), then empties the file when
// `truncate` is set: a file is truncated only after its share mode was
// granted, so a denied open never destroys data.  kOsOk or the failing
// result; the caller closes `fd` on failure.
uint32_t ShareThenTruncate(int fd, unsigned access, unsigned deny, bool truncate);

// Reads up to `length` bytes, going on after interrupted and partial reads;
// fewer only at the end of the file.  *done receives the bytes moved, also
// on failure.
uint32_t ReadFully(int fd, void* buffer, uint32_t length, uint32_t* done);
// The same at `offset`, with positioned reads that leave the descriptor's
// position alone.
uint32_t ReadFullyAt(int fd, void* buffer, uint32_t length, int64_t offset, uint32_t* done);
// Writes all `length` bytes, going on after interrupted and partial writes.
uint32_t WriteFully(int fd, const void* buffer, uint32_t length, uint32_t* done);
// The same at `offset`, with positioned writes.
uint32_t WriteFullyAt(int fd, const void* buffer, uint32_t length, int64_t offset, uint32_t* done);

}  // namespace tblkit

#endif  // TBLKIT_OS_FD_IO_H
