// Reading a file's bytes directly, for what the library's interface does not
// show: header byte 29, the memo file's next free block, index pages, and
// the stored bytes that `check` verifies.  Every read is bounded by the file.
#ifndef TBLKIT_RAW_FILE_H
#define TBLKIT_RAW_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// A file opened read-only.  Throws ToolError naming the file when it cannot
// be opened.
class RawFile {
 public:
  explicit RawFile(const std::string& path);
  ~RawFile();
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  const std::string& path() const { return path_; }
  int64_t size() const { return size_; }
  // Up to `length` bytes from `offset`: fewer at the end of the file.
  std::vector<unsigned char> Read(int64_t offset, size_t length) const;

 private:
  std::string path_;
  int fd_ = -1;
  int64_t size_ = 0;
};

inline uint16_t GetU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const unsigned char* p) { return static_cast<int32_t>(GetU32(p)); }

bool FileExists(const std::string& path);
int64_t FileSize(const std::string& path);  // -1 when it cannot be read

// The directory part of a path with its slash ("" for none), and the final
// component without its last extension.
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

}  // namespace tool

#endif  // TBLKIT_RAW_FILE_H
