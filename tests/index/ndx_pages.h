// NDX files written page by page for tests, for tree shapes a build never
// makes and for damaged files: every count, child and page number is
// written exactly as given.
#ifndef TBLKIT_TESTS_INDEX_NDX_PAGES_H
#define TBLKIT_TESTS_INDEX_NDX_PAGES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ndx_test {

struct EntryLayout {
  int32_t child;
  int32_t record;
  std::string key;  // character keys: padded with blanks to the key length
  double number = 0;  // numeric keys
};

struct PageLayout {
  std::vector<EntryLayout> entries;
  int32_t continuation = 0;
  int64_t storedCount = -1;  // the entry count written; -1: entries.size()
};

// A leaf of (key, record) pairs and an interior page of (key, child) pairs.
inline PageLayout Leaf(const std::vector<std::pair<std::string, int32_t>>& items) {
  PageLayout p;
  for (const auto& [key, record] : items) p.entries.push_back({0, record, key});
  return p;
}
inline PageLayout Interior(const std::vector<std::pair<std::string, int32_t>>& items,
                         int32_t continuation = 0) {
  PageLayout p;
  for (const auto& [key, child] : items) p.entries.push_back({child, 0, key});
  p.continuation = continuation;
  return p;
}
inline PageLayout NumericLeaf(const std::vector<std::pair<double, int32_t>>& items) {
  PageLayout p;
  for (const auto& [key, record] : items) p.entries.push_back({0, record, "", key});
  return p;
}

struct NdxLayout {
  uint16_t keyLength = 10;
  uint16_t keyType = 0;  // 0 character, 1 numeric
  int32_t root = 1;
  int32_t pageCount = -1;  // -1: the pages given, header included
  std::string expression = "NAME";
  std::vector<PageLayout> pages;  // pages 1, 2, ...
};

inline void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline std::vector<unsigned char> MakeNdx(const NdxLayout& layout) {
  const uint32_t stride = layout.keyLength + 8u;
  std::vector<unsigned char> file((layout.pages.size() + 1) * 512, 0);
  unsigned char* h = file.data();
  PutLe32(h, static_cast<uint32_t>(layout.root));
  PutLe32(h + 4, static_cast<uint32_t>(layout.pageCount >= 0 ? layout.pageCount
                                                           : static_cast<int32_t>(layout.pages.size() + 1)));
  h[12] = static_cast<unsigned char>(layout.keyLength);
  h[13] = static_cast<unsigned char>(layout.keyLength >> 8);
  const uint16_t perPage = static_cast<uint16_t>(504 / stride);
  h[14] = static_cast<unsigned char>(perPage);
  h[15] = static_cast<unsigned char>(perPage >> 8);
  h[16] = static_cast<unsigned char>(layout.keyType);
  PutLe32(h + 18, stride);
  std::memcpy(h + 24, layout.expression.data(), layout.expression.size());
  for (size_t n = 0; n < layout.pages.size(); ++n) {
    const PageLayout& page = layout.pages[n];
    unsigned char* p = file.data() + (n + 1) * 512;
    const size_t count = page.entries.size();
    PutLe32(p, static_cast<uint32_t>(page.storedCount >= 0 ? page.storedCount : static_cast<int64_t>(count)));
    for (size_t i = 0; i < count && 4 + (i + 1) * stride <= 508; ++i) {
      const EntryLayout& e = page.entries[i];
      unsigned char* at = p + 4 + i * stride;
      PutLe32(at, static_cast<uint32_t>(e.child));
      PutLe32(at + 4, static_cast<uint32_t>(e.record));
      if (layout.keyType == 0) {
        std::string key = e.key;
        key.resize(layout.keyLength, ' ');
        std::memcpy(at + 8, key.data(), layout.keyLength);
      } else {
        std::memcpy(at + 8, &e.number, 8);
      }
    }
    if (4 + count * stride + 4 <= 512) PutLe32(p + 4 + count * stride, static_cast<uint32_t>(page.continuation));
  }
  return file;
}

}  // namespace ndx_test

#endif  // TBLKIT_TESTS_INDEX_NDX_PAGES_H
