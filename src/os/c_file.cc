#include "os/c_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "os/fault.h"
#include "os/fd_io.h"
#include "os/os_error.h"
#include "os/page_cache.h"

namespace tblkit {
namespace {

// A success doesn't reset this, so it is meaningful only right after a call that failed.
uint32_t g_lastResult = kOsOk;

int Fail(uint32_t result) {
  g_lastResult = result;
  return -1;
}

// Must run before any other call that can change errno; paths that clean up first save errno and
// use Fail.
int FailErrno() { return Fail(OsResultFromErrno(errno)); }

// Keeps only regular files, fits the descriptor into a 16-bit handle and
// applies the share mode; closes `fd` on failure.
int16_t Adopt(int fd, unsigned access, unsigned deny, bool truncate) {
  if (!KeepRegularFile(fd)) {
    close(fd);
    return static_cast<int16_t>(Fail(kOsAccessDenied));
  }
  // A larger descriptor would change when narrowed: 40000 becomes -25536, which callers would take
  // for a failure.
  if (fd > std::numeric_limits<int16_t>::max()) {
    close(fd);
    return static_cast<int16_t>(Fail(kOsTooManyOpenFiles));
  }
  if (uint32_t r = ShareThenTruncate(fd, access, deny, truncate); r != kOsOk) {
    close(fd);
    return static_cast<int16_t>(Fail(r));
  }
  // Registered only once nothing can fail any more, so the error paths above have no cache entry
  // to undo.
  PageCacheOpened(static_cast<int16_t>(fd), (deny & kShareWrite) != 0);
  return static_cast<int16_t>(fd);
}

}  // namespace

int16_t FileOpen(const char* path, unsigned access, unsigned deny, FileCreate how) {
  uint32_t injected;
  if (TakeFault(FaultOp::kOpen, &injected)) return static_cast<int16_t>(Fail(injected));
  if (path == nullptr || *path == '\0') return static_cast<int16_t>(Fail(kOsFileNotFound));
  // O_NONBLOCK: a FIFO or device must not block the open (Adopt refuses it).
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if ((access & kShareRead) && (access & kShareWrite)) {
    flags |= O_RDWR;
  } else if (access & kShareWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  // O_TRUNC is left out on purpose: Adopt truncates after the share mode is granted, so a refused
  // open leaves the contents intact.
  if (how == FileCreate::kCreateTruncate) flags |= O_CREAT;
  if (how == FileCreate::kCreateNew) flags |= O_CREAT | O_EXCL;
  int fd = open(path, flags, 0666);
  if (fd < 0) return static_cast<int16_t>(FailErrno());
  return Adopt(fd, access, deny, how == FileCreate::kCreateTruncate);
}

int16_t FileCreateTemp(std::string* path) {
  uint32_t injected;
  if (TakeFault(FaultOp::kOpen, &injected)) return static_cast<int16_t>(Fail(injected));
  std::string pattern = std::string(P_tmpdir) + "/tblkit-XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return static_cast<int16_t>(FailErrno());
  int16_t handle = Adopt(fd, kShareRead | kShareWrite, kShareWrite, false);
  if (handle < 0) {
    // Adopt has already closed the descriptor; only the name is left to remove.
    unlink(name.data());
    return handle;
  }
  *path = name.data();
  return handle;
}

int16_t FileCreateBeside(const std::string& path, std::string* created) {
  uint32_t injected;
  if (TakeFault(FaultOp::kOpen, &injected)) return static_cast<int16_t>(Fail(injected));
  struct stat old;
  // When stat fails, the new file simply keeps the permissions that the umask leaves it.
  const bool replacing = stat(path.c_str(), &old) == 0;
  // The name is the path with a suffix of this process and a counter; a
  // name already taken (left by a process that died) is passed over.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For "a.ndx" in process 4321 the first try is "a.ndx.tblkit-4321-1". The counter is shared by
    // all calls, so a retry moves on to a fresh number.
    const std::string name =
        path + ".tblkit-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    // O_EXCL: never an existing file; 0666 as every new file, less the umask.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return static_cast<int16_t>(FailErrno());
    // The umask cuts the mode given to open (0666 under 022 gives 0644), so the old file's exact
    // bits, such as 0664, are set afterwards.
    if (replacing && fchmod(fd, old.st_mode & 07777) != 0) {
      const int err = errno;
      close(fd);
      unlink(name.c_str());
      return static_cast<int16_t>(Fail(OsResultFromErrno(err)));
    }
    const int16_t handle = Adopt(fd, kShareRead | kShareWrite, kShareRead | kShareWrite, false);
    if (handle < 0) {
      unlink(name.c_str());
      return handle;
    }
    *created = name;
    return handle;
  }
  // Reached only when all 100 names tried were taken; other open errors return at once.
  return static_cast<int16_t>(Fail(kOsAccessDenied));
}

std::string FileResolvedPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which must be freed after it is copied.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

int FileCopyPermissions(const char* from, const char* to) {
  struct stat st;
  if (stat(from, &st) != 0 || chmod(to, st.st_mode & 07777) != 0) return FailErrno();
  return 0;
}

// Sets the position that FileRead and FileWrite continue from; the positioned calls neither use
// nor move it.
int64_t FileSeek(int16_t handle, int64_t offset) {
  uint32_t injected;
  if (TakeFault(FaultOp::kSeek, &injected)) return Fail(injected);
  if (offset < 0) return Fail(kOsInvalidParameter);
  off_t pos = lseek(handle, static_cast<off_t>(offset), SEEK_SET);
  if (pos < 0) return FailErrno();
  return pos;
}

int32_t FileRead(int16_t handle, void* buffer, uint32_t length) {
  uint32_t injected;
  if (TakeFault(FaultOp::kRead, &injected)) return Fail(injected);
  uint32_t done = 0;
  if (uint32_t r = ReadFully(handle, buffer, length, &done); r != kOsOk) return Fail(r);
  return static_cast<int32_t>(done);
}

int32_t FileReadAt(int16_t handle, int64_t offset, void* buffer, uint32_t length) {
  uint32_t injected;
  if (TakeFault(FaultOp::kSeek, &injected)) return Fail(injected);
  if (offset < 0) return Fail(kOsInvalidParameter);
  if (TakeFault(FaultOp::kRead, &injected)) return Fail(injected);
  // Asked after both fault checks, so a cached page counts as the same two calls as a real read
  // and fault positions don't depend on cache contents.
  if (PageCacheRead(handle, offset, buffer, length)) return static_cast<int32_t>(length);
  uint32_t done = 0;
  if (uint32_t r = ReadFullyAt(handle, buffer, length, offset, &done); r != kOsOk) return Fail(r);
  // Only full reads are stored, because a cache hit reports the whole length as read.
  if (done == length) PageCacheStoreRead(handle, offset, buffer, length);
  return static_cast<int32_t>(done);
}

int32_t FileWriteAt(int16_t handle, int64_t offset, const void* buffer, uint32_t length) {
  uint32_t injected, partial;
  if (TakeFault(FaultOp::kSeek, &injected)) return Fail(injected);
  if (offset < 0) return Fail(kOsInvalidParameter);
  PageCacheWrote(handle);
  uint32_t done = 0;
  if (TakeWriteFault(length, &injected, &partial, offset)) {
    PageCacheForget(handle, offset, length);
    if (partial > 0) WriteFullyAt(handle, buffer, partial, offset, &done);
    return Fail(injected);
  }
  if (uint32_t r = WriteFullyAt(handle, buffer, length, offset, &done); r != kOsOk) {
    PageCacheForget(handle, offset, length);
    return Fail(r);
  }
  PageCacheStore(handle, offset, buffer, length);
  return static_cast<int32_t>(done);
}

int32_t FileWrite(int16_t handle, const void* buffer, uint32_t length) {
  uint32_t injected, partial;
  uint32_t done = 0;
  PageCacheForgetAll(handle);  // the position it writes at is not known here
  PageCacheWrote(handle);
  if (TakeWriteFault(length, &injected, &partial)) {
    if (partial > 0) WriteFully(handle, buffer, partial, &done);
    return Fail(injected);
  }
  if (uint32_t r = WriteFully(handle, buffer, length, &done); r != kOsOk) return Fail(r);
  return static_cast<int32_t>(done);
}

int FileTruncate(int16_t handle, int64_t size) {
  uint32_t injected;
  if (TakeFault(FaultOp::kTruncate, &injected)) return Fail(injected);
  // Dropping the pages first means a failed truncation costs only some rereading.
  PageCacheForgetAll(handle);
  PageCacheWrote(handle);
  if (ftruncate(handle, static_cast<off_t>(size)) != 0) return FailErrno();
  return 0;
}

int FileClose(int16_t handle) {
  // An injected failure releases the descriptor as a failing close() does.
  uint32_t injected;
  const bool refused = TakeFault(FaultOp::kClose, &injected);
  // Must precede close: once the descriptor is free, another open can receive the same number and
  // would meet this handle's cache state.
  PageCacheClosed(handle);
  // EINTR counts as success because Linux has released the descriptor by then. An injected failure
  // takes precedence over a real one.
  if (close(handle) != 0 && errno != EINTR && !refused) return FailErrno();
  return refused ? Fail(injected) : 0;
}

// Any stat failure reads as absent, including a directory that can't be searched; a directory
// itself counts as existing.
bool FileExists(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0;
}

bool FileIsSymbolicLink(const char* path) {
  struct stat st;
  return path != nullptr && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int FileDelete(const char* path) {
  uint32_t injected;
  if (TakeFault(FaultOp::kDelete, &injected)) return Fail(injected);
  if (unlink(path) != 0) return FailErrno();
  return 0;
}

// An existing target is replaced in one step, but only within one file system, which is why
// FileCreateBeside works in the target's directory.
int FileRename(const char* from, const char* to) {
  uint32_t injected;
  if (TakeFault(FaultOp::kRename, &injected)) return Fail(injected);
  if (std::rename(from, to) != 0) return FailErrno();
  return 0;
}

int FileSyncPath(const char* path) {
  uint32_t injected;
  if (TakeFault(FaultOp::kWrite, &injected)) return Fail(injected);
  // Read-only access is enough for fsync and is the only way to open a directory.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return FailErrno();
  const bool synced = fsync(fd) == 0;
  const int err = errno;
  close(fd);
  if (!synced) return Fail(OsResultFromErrno(err));
  return 0;
}

uint32_t FileLastResult() { return g_lastResult; }

int FileIdentify(const char* path, FileIdentity* identity) {
  uint32_t injected;
  if (TakeFault(FaultOp::kSize, &injected)) return Fail(injected);
  struct stat st;
  if (stat(path, &st) != 0) return FailErrno();
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->inode = static_cast<uint64_t>(st.st_ino);
  identity->size = static_cast<int64_t>(st.st_size);
  identity->modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  identity->modifiedNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  return 0;
}

bool FileOthersMayWrite(int16_t handle) { return !PageCacheAlone(handle); }

uint64_t FileVersion(int16_t handle) { return PageCacheVersion(handle); }

// "v1.2/data.old.ndx" splits into "v1.2/", "data.old" and ".ndx". The dot is sought after the last
// slash, so "v1.2/data" has no extension. Joining the three parts gives the path back.
PathParts SplitPath(const std::string& path) {
  PathParts parts;
  size_t slash = path.find_last_of('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  parts.directory = path.substr(0, nameStart);
  std::string name = path.substr(nameStart);
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) {
    parts.base = name;
  } else {
    parts.base = name.substr(0, dot);
    parts.extension = name.substr(dot);
  }
  return parts;
}

}  // namespace tblkit
