#include "base/scratch_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/tool_error.h"

namespace tool {

ScratchFile::ScratchFile(const std::string& prefix) {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::temp_directory_path(error);
  if (error) directory = "/tmp";
  std::string pattern = (directory / (prefix + "-XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw ToolError("a scratch file cannot be made in " + directory.string() + ": " + std::strerror(errno));
  ::close(fd);
  path_ = pattern;
}

ScratchFile::~ScratchFile() { std::remove(path_.c_str()); }

void ScratchFile::Fill(std::FILE* in, const std::string& name) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path_.c_str(), "wb"), std::fclose);
  if (!out) throw FileError(path_, std::string("cannot be written: ") + std::strerror(errno));
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (std::fwrite(buffer, 1, n, out.get()) != n) throw FileError(path_, "cannot be written (disk full?)");
  }
  if (std::ferror(in)) throw ToolError(name + " cannot be read");
  if (std::fflush(out.get()) != 0) throw FileError(path_, "cannot be written (disk full?)");
}

}  // namespace tool
