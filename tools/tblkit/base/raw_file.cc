#include "base/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/tool_error.h"

namespace tool {

RawFile::RawFile(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    throw FileError(path, std::string("cannot be read: ") + std::strerror(error));
  }
  size_ = st.st_size;
}

RawFile::~RawFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<unsigned char> RawFile::Read(int64_t offset, size_t length) const {
  std::vector<unsigned char> bytes;
  if (offset < 0 || offset >= size_) return bytes;
  if (static_cast<uint64_t>(size_ - offset) < length) length = static_cast<size_t>(size_ - offset);
  bytes.resize(length);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, bytes.data() + done, length - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(path_, std::string("cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = leaf.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
}

}  // namespace tool
