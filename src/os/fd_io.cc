/*
 * Turns raw descriptor calls into steps that either finish or give one result code. A freshly
 * opened descriptor goes through KeepRegularFile and then ShareThenTruncate; transfers loop over
 * read, write, pread or pwrite until the count is met. Errno is translated right where a call
 * fails, and *done grows only after a successful call, so it stays exact when a later one fails.
 */
#include "os/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/os_error.h"
#include "os/share_mode.h"

namespace tblkit {

bool KeepRegularFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int flags = fcntl(fd, F_GETFL);
  // F_SETFL replaces the status flags as a set, so the present ones are read first and only
  // O_NONBLOCK is taken out.
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

uint32_t ShareThenTruncate(int fd, unsigned access, unsigned deny, bool truncate) {
  if (uint32_t r = ApplyShareMode(fd, access, deny); r != kOsOk) return r;
  if (truncate && ftruncate(fd, 0) != 0) return OsResultFromErrno(errno);
  return kOsOk;
}

uint32_t ReadFully(int fd, void* buffer, uint32_t length, uint32_t* done) {
  auto* p = static_cast<char*>(buffer);
  *done = 0;
  while (*done < length) {
    ssize_t n = read(fd, p + *done, length - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsResultFromErrno(errno);
    }
    // The end of the file is no error: 512 bytes asked with 300 left give kOsOk and *done = 300,
    // so callers that need all bytes must compare the count.
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return kOsOk;
}

uint32_t ReadFullyAt(int fd, void* buffer, uint32_t length, int64_t offset, uint32_t* done) {
  auto* p = static_cast<char*>(buffer);
  *done = 0;
  while (*done < length) {
    // The offset moves along with *done: after 100 of 512 bytes at offset 1024, the next call asks
    // for 412 bytes at 1124.
    ssize_t n = pread(fd, p + *done, length - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsResultFromErrno(errno);
    }
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return kOsOk;
}

uint32_t WriteFully(int fd, const void* buffer, uint32_t length, uint32_t* done) {
  const auto* p = static_cast<const char*>(buffer);
  *done = 0;
  while (*done < length) {
    ssize_t n = write(fd, p + *done, length - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsResultFromErrno(errno);
    }
    *done += static_cast<uint32_t>(n);
  }
  return kOsOk;
}

uint32_t WriteFullyAt(int fd, const void* buffer, uint32_t length, int64_t offset, uint32_t* done) {
  const auto* p = static_cast<const char*>(buffer);
  *done = 0;
  while (*done < length) {
    ssize_t n = pwrite(fd, p + *done, length - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsResultFromErrno(errno);
    }
    *done += static_cast<uint32_t>(n);
  }
  return kOsOk;
}

}  // namespace tblkit
