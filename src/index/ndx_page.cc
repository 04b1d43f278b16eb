/*
 * Reads and writes whole pages by number and maintains the path array that descents leave in
 * NdxIndex. Recording, restarting and cutting each clear what lies beyond the new end, which keeps
 * the first empty element directly after the last page.
 */
#include "index/ndx_page.h"

#include <cstdlib>
#include <cstring>

#include "index/ndx_format.h"
#include "os/c_file.h"

namespace tblkit {

bool NdxReadPage(int16_t file, int32_t page, unsigned char* buffer) {
  if (page < 0) return false;
  // The cast comes before the multiplication because page 4194304 already starts at byte
  // 2147483648, beyond 32 bits.
  return FileReadAt(file, static_cast<int64_t>(page) * kNdxPageSize, buffer, kNdxPageSize) ==
         static_cast<int32_t>(kNdxPageSize);
}

bool NdxWritePage(int16_t file, int32_t page, const unsigned char* buffer) {
  if (page < 0) return false;
  return FileWriteAt(file, static_cast<int64_t>(page) * kNdxPageSize, buffer, kNdxPageSize) ==
         static_cast<int32_t>(kNdxPageSize);
}

int32_t* NdxNewPath() {
  auto* path = static_cast<int32_t*>(std::calloc(kNdxPathInitialCapacity, sizeof(int32_t)));
  if (path != nullptr) path[0] = kNdxPathInitialCapacity;
  return path;
}

void NdxPathRecord(NdxIndex* index, int32_t page) {
  int32_t* path = index->path;
  if (path == nullptr) return;
  const int32_t capacity = path[0];
  // The search for the page comes before the search for room, so recording a page again shortens
  // the path instead of listing it twice.
  for (int32_t s = 1; s < capacity; ++s) {
    if (path[s] == page) {
      index->pathDepth = static_cast<uint16_t>(s);
      for (int32_t t = s + 1; t < capacity; ++t) path[t] = 0;
      return;
    }
  }
  for (int32_t s = 1; s < capacity; ++s) {
    if (path[s] == 0) {
      path[s] = page;
      index->pathDepth = static_cast<uint16_t>(s);
      return;
    }
  }
  // pathDepth is 16 bits wide; a path that deep cannot come from a file
  // whose page numbers are 32-bit, but stay within what it can name.
  if (capacity > 0xFFFF - 2) return;
  // The result goes into a separate pointer because a failed realloc leaves the old array
  // allocated and still owned by the index. On success a full path of capacity 8 gets the page in
  // element 8, a 0 in element 9, capacity 10 and pathDepth 8.
  auto* grown = static_cast<int32_t*>(std::realloc(path, (capacity + 2) * sizeof(int32_t)));
  if (grown == nullptr) return;
  grown[capacity] = page;
  grown[capacity + 1] = 0;
  grown[0] = capacity + 2;
  index->path = grown;
  index->pathDepth = static_cast<uint16_t>(capacity);
}

void NdxPathRestart(NdxIndex* index, int32_t root) {
  int32_t* path = index->path;
  if (path == nullptr) return;
  for (int32_t s = 1; s < path[0]; ++s) path[s] = 0;
  path[1] = root;
  index->pathDepth = 1;
}

void NdxPathCut(NdxIndex* index, uint16_t depth) {
  int32_t* path = index->path;
  // A depth outside the array is ignored, leaving both the elements and pathDepth unchanged.
  if (path == nullptr || depth < 1 || depth >= path[0]) return;
  for (int32_t s = depth + 1; s < path[0]; ++s) path[s] = 0;
  index->pathDepth = depth;
}

bool NdxPathHolds(const NdxIndex* index, int32_t page) {
  const int32_t* path = index->path;
  if (path == nullptr) return false;
  for (int32_t s = 1; s < path[0] && s <= index->pathDepth; ++s) {
    if (path[s] == page) return true;
  }
  return false;
}

}  // namespace tblkit
