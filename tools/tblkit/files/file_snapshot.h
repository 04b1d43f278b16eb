// What an append can change in a file, kept so that a failed import can
// put the file back byte for byte: its length and the bytes of some ranges
// (the header, and the tail that an append overwrites).
#ifndef TBLKIT_FILE_SNAPSHOT_H
#define TBLKIT_FILE_SNAPSHOT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tool {

class FileSnapshot {
 public:
  // Ranges are [begin, end) byte offsets, clipped to the file.
  FileSnapshot(const std::string& path, const std::vector<std::pair<int64_t, int64_t>>& ranges);

  // Writes the kept bytes back and cuts the file to its old length.  Throws
  // ToolError when the file cannot be written.
  void Restore() const;

 private:
  std::string path_;
  int64_t size_ = 0;
  std::vector<std::pair<int64_t, std::vector<unsigned char>>> kept_;
};

}  // namespace tool

#endif  // TBLKIT_FILE_SNAPSHOT_H
