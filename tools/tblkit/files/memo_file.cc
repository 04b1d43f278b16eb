#include "files/memo_file.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tool {
namespace {

constexpr int64_t kMemoBlock = 512;
constexpr size_t kScanChunk = 64 * 1024;

size_t FindDbfExtension(const std::string& path) {
  for (size_t i = 0; i + 4 <= path.size(); ++i) {
    if (path[i] == '.' && strncasecmp(path.c_str() + i + 1, "DBF", 3) == 0) return i;
  }
  return std::string::npos;
}

}  // namespace

std::string MemoFilePath(const std::string& tablePath) {
  std::string wanted;
  // The file's own name only: a directory named old.dbf.d keeps its name.
  const size_t nameAt = DirectoryOf(tablePath).size();
  const size_t found = FindDbfExtension(tablePath.substr(nameAt));
  if (found == std::string::npos) {
    wanted = tablePath + ".DBT";
  } else {
    const size_t at = nameAt + found;
    wanted = tablePath.substr(0, at + 4);
    wanted[at + 3] = std::islower(static_cast<unsigned char>(wanted[at + 3])) ? 't' : 'T';
  }
  if (FileExists(wanted)) return wanted;
  const std::string directory = DirectoryOf(wanted);
  const std::string leaf = wanted.substr(directory.size());
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()), closedir);
  if (!dir) return wanted;
  while (const dirent* entry = readdir(dir.get())) {
    if (strcasecmp(entry->d_name, leaf.c_str()) == 0) return directory + entry->d_name;
  }
  return wanted;
}

std::optional<int32_t> NextFreeBlock(const RawFile& memo) {
  const std::vector<unsigned char> head = memo.Read(0, 4);
  if (head.size() < 4) return std::nullopt;
  return GetI32(head.data());
}

StoredMemo ReadStoredMemo(const RawFile& memo, int32_t block) {
  StoredMemo result;
  int64_t at = static_cast<int64_t>(block) * kMemoBlock;
  // Most texts end in their first block: reads start at a block and grow.
  size_t size = kMemoBlock;
  for (; at < memo.size(); size = std::min(size * 2, kScanChunk)) {
    const std::vector<unsigned char> chunk = memo.Read(at, size);
    if (chunk.empty()) break;
    for (size_t i = 0; i < chunk.size(); ++i) {
      if (chunk[i] == 0x1A) {
        result.text.append(reinterpret_cast<const char*>(chunk.data()), i);
        result.terminated = true;
        return result;
      }
    }
    result.text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    at += static_cast<int64_t>(chunk.size());
  }
  return result;
}

MemoPointer ParseMemoPointer(const char* bytes, int width) {
  MemoPointer pointer;
  int i = 0;
  while (i < width && bytes[i] == ' ') ++i;
  if (i == width) return pointer;
  pointer.blank = false;
  int digits = 0;
  while (i < width && std::isdigit(static_cast<unsigned char>(bytes[i]))) {
    if (pointer.block < (int64_t{1} << 40)) pointer.block = pointer.block * 10 + (bytes[i] - '0');
    ++i;
    ++digits;
  }
  // The library writes "7.000000": a point and zeros may follow the digits.
  if (i < width && bytes[i] == '.') {
    ++i;
    while (i < width && bytes[i] == '0') ++i;
  }
  while (i < width && (bytes[i] == ' ' || bytes[i] == '\0')) ++i;
  pointer.valid = digits > 0 && i == width;
  return pointer;
}

}  // namespace tool
