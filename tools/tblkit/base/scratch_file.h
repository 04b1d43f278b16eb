// A file of its own in the temporary directory, removed when done: the
// fresh index `check` compares with, the copy of standard input `import`
// reads twice.
#ifndef TBLKIT_SCRATCH_FILE_H
#define TBLKIT_SCRATCH_FILE_H

#include <cstdio>
#include <string>

namespace tool {

class ScratchFile {
 public:
  // Throws ToolError when no file can be made.
  explicit ScratchFile(const std::string& prefix);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }
  // Copies all of `in` into the file; throws ToolError naming `name` when
  // it cannot be read or the copy cannot be written.
  void Fill(std::FILE* in, const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace tool

#endif  // TBLKIT_SCRATCH_FILE_H
