#include "files/file_snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/raw_file.h"
#include "base/tool_error.h"

namespace tool {

FileSnapshot::FileSnapshot(const std::string& path, const std::vector<std::pair<int64_t, int64_t>>& ranges)
    : path_(path) {
  const RawFile file(path);
  size_ = file.size();
  for (const auto& [begin, end] : ranges) {
    if (begin >= end || begin >= size_) continue;
    kept_.emplace_back(begin, file.Read(begin, static_cast<size_t>(end - begin)));
  }
}

void FileSnapshot::Restore() const {
  // A descriptor of its own: the library's locks are open-file-description
  // locks, which closing this descriptor leaves alone.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  const auto fail = [&] {
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw FileError(path_, "cannot be put back as it was: " + why);
  };
  if (fd < 0) fail();
  if (::ftruncate(fd, size_) != 0) fail();
  for (const auto& [offset, bytes] : kept_) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail();
      done += static_cast<size_t>(n);
    }
  }
  const bool synced = ::fsync(fd) == 0;
  const std::string why = std::strerror(errno);
  if (::close(fd) != 0 || !synced) throw FileError(path_, "cannot be put back as it was: " + why);
}

}  // namespace tool
