// A reader of whole NDX files for tests, independent of the library's
// navigation: walks the tree from the root depth first and checks what
// every reader relies on (entry kinds per page, keys in order, every key of
// a child's subtree not above its entry's key except below the last entry
// of a page without continuation, no page visited twice).  It records each
// leaf's ancestors, which is what a reader's navigation path holds there.
#ifndef TBLKIT_TESTS_INDEX_NDX_WALK_H
#define TBLKIT_TESTS_INDEX_NDX_WALK_H

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace ndx_test {

inline int32_t I32(const unsigned char* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline double Dbl(const unsigned char* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

struct LeafEntry {
  std::string key;
  int32_t record;
  int32_t page;
};

struct NdxWalk {
  int32_t root = 0, pageCount = 0;
  uint16_t keyLength = 0, keysPerPage = 0, keyType = 0;
  std::vector<LeafEntry> leaves;
  std::set<int> leafDepths;
  std::vector<int32_t> leafPages;  // in key order
  // For each of leafPages, the pages from the root down to its parent (empty
  // for a root that is itself the leaf): what a reader's path holds there.
  std::vector<std::vector<int32_t>> leafPaths;
  std::string error;               // empty when the file is sound
};

// Keys in the index's order: character keys (type 0) by their bytes,
// numeric and date keys as doubles.
inline int CompareNdxKeys(uint16_t keyType, uint16_t keyLength, const std::string& a,
                          const std::string& b) {
  if (keyType == 0) return std::memcmp(a.data(), b.data(), keyLength);
  const double x = Dbl(reinterpret_cast<const unsigned char*>(a.data()));
  const double y = Dbl(reinterpret_cast<const unsigned char*>(b.data()));
  return x < y ? -1 : (x > y ? 1 : 0);
}

inline int CompareKeys(const NdxWalk& w, const std::string& a, const std::string& b) {
  return CompareNdxKeys(w.keyType, w.keyLength, a, b);
}

// The header fields a reader of the file starts from, into an NdxWalk or a
// TreeCheck; `file` holds at least the header page.
template <typename Into>
void ReadNdxHeaderFields(const std::vector<unsigned char>& file, Into* into) {
  into->root = I32(file.data());
  into->pageCount = I32(file.data() + 4);
  into->keyLength = U16(file.data() + 12);
  into->keysPerPage = U16(file.data() + 14);
  into->keyType = U16(file.data() + 16);
}

class Walker {
 public:
  Walker(const std::vector<unsigned char>& file, NdxWalk* w, bool zeroTail)
      : file_(file), w_(w), zeroTail_(zeroTail) {}

  void Page(int32_t page, int depth) {
    if (!w_->error.empty()) return;
    if (page <= 0 || static_cast<size_t>(page + 1) * 512 > file_.size()) {
      w_->error = "page " + std::to_string(page) + " outside the file";
      return;
    }
    if (!seen_.insert(page).second) {
      w_->error = "page " + std::to_string(page) + " reached twice";
      return;
    }
    const unsigned char* p = file_.data() + static_cast<size_t>(page) * 512;
    const uint32_t stride = w_->keyLength + 8u;
    const uint32_t n = static_cast<uint32_t>(I32(p));
    if (n * stride + 8 > 512) {
      w_->error = "page " + std::to_string(page) + " count too large";
      return;
    }
    const int32_t cont = I32(p + 4 + n * stride);
    const bool leaf = n == 0 ? cont == 0 : I32(p + 4) == 0;
    if (leaf) {
      w_->leafDepths.insert(depth);
      w_->leafPages.push_back(page);
      w_->leafPaths.push_back(ancestors_);
      for (uint32_t i = 0; i < n; ++i) {
        const unsigned char* e = p + 4 + i * stride;
        if (I32(e) != 0 || I32(e + 4) < 1) {
          w_->error = "bad leaf entry in page " + std::to_string(page);
          return;
        }
        Leaf(std::string(reinterpret_cast<const char*>(e + 8), w_->keyLength), I32(e + 4), page);
      }
      if (cont != 0) w_->error = "leaf with continuation";
      CheckTail(p, n, stride, page);
      return;
    }
    ancestors_.push_back(page);
    for (uint32_t i = 0; i < n; ++i) {
      const unsigned char* e = p + 4 + i * stride;
      std::string key(reinterpret_cast<const char*>(e + 8), w_->keyLength);
      if (I32(e) < 1 || I32(e + 4) != 0) {
        w_->error = "bad interior entry in page " + std::to_string(page);
        return;
      }
      size_t before = w_->leaves.size();
      Page(I32(e), depth + 1);
      // The last keyed entry of a page without continuation bounds nothing:
      // keys added at the end of the index go below it.
      if (i + 1 == n && cont == 0) continue;
      for (size_t j = before; j < w_->leaves.size() && w_->error.empty(); ++j) {
        if (CompareKeys(*w_, w_->leaves[j].key, key) > 0) w_->error = "key above its bound";
      }
    }
    if (cont != 0) Page(cont, depth + 1);
    ancestors_.pop_back();
    CheckTail(p, n, stride, page);
  }

 private:
  // Bytes after the continuation are zero in built pages.
  void CheckTail(const unsigned char* p, uint32_t n, uint32_t stride, int32_t page) {
    for (uint32_t b = 8 + n * stride; zeroTail_ && b < 512 && w_->error.empty(); ++b) {
      if (p[b] != 0) w_->error = "nonzero byte after continuation in page " + std::to_string(page);
    }
  }

  void Leaf(const std::string& key, int32_t record, int32_t page) {
    if (!w_->leaves.empty() && CompareKeys(*w_, w_->leaves.back().key, key) > 0) {
      w_->error = "leaf keys out of order at page " + std::to_string(page);
    }
    w_->leaves.push_back({key, record, page});
  }

  const std::vector<unsigned char>& file_;
  NdxWalk* w_;
  bool zeroTail_;
  std::set<int32_t> seen_;
  std::vector<int32_t> ancestors_;
};

// `zeroTail`: also require the bytes after each page's continuation to be
// zero, as in pages this library's build writes (other writers leave stale
// bytes there).
inline NdxWalk WalkNdx(const std::vector<unsigned char>& file, bool zeroTail = true) {
  NdxWalk w;
  if (file.size() < 1024 || file.size() % 512 != 0) {
    w.error = "file size " + std::to_string(file.size());
    return w;
  }
  ReadNdxHeaderFields(file, &w);
  if (static_cast<size_t>(w.pageCount) * 512 != file.size()) w.error = "pageCount != file pages";
  Walker(file, &w, zeroTail).Page(w.root, 0);
  return w;
}

// Reads a little-endian 32-bit field of page `page` at `offset`.
inline int32_t PageI32(const std::vector<unsigned char>& file, int32_t page, uint32_t offset) {
  return I32(file.data() + static_cast<size_t>(page) * 512 + offset);
}

}  // namespace ndx_test

#endif  // TBLKIT_TESTS_INDEX_NDX_WALK_H
