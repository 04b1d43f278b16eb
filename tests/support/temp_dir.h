// A fresh directory for one test, removed with everything in it afterwards.
#ifndef TBLKIT_TESTS_SUPPORT_TEMP_DIR_H
#define TBLKIT_TESTS_SUPPORT_TEMP_DIR_H

#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers for building fixtures and checking bytes.
std::vector<unsigned char> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
// Copies a file (for instance an interop fixture) into a test directory.
void CopyFile(const std::string& from, const std::string& to);

}  // namespace testing_support

#endif  // TBLKIT_TESTS_SUPPORT_TEMP_DIR_H
