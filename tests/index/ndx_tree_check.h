// A whole-tree check of an NDX file for tests, independent of the library:
// walks every page from the root and checks what searches and walks rely
// on after any number of insertions, key changes and failed writes:
//   - every page number lies in 1 .. pageCount - 1 and inside the file, and
//     no page is reached twice (no cycle, no shared subtree);
//   - each page is a leaf (entries with child 0 and a record) or interior
//     (entries with a child and record 0), with a count that fits;
//   - reading the leaves from left to right gives ascending keys;
//   - an interior entry's key is not below any key of its subtree, except
//     the last entry of a page without continuation, which searches enter
//     whatever its key;
//   - with `exactLength`, pageCount pages make up the whole file (after a
//     failed write the file may hold pages past pageCount nothing leads to);
//   - with `evenDepth`, every leaf lies at the same depth, as in a tree
//     grown from an empty index or a balanced build by splits alone (trees
//     grown by earlier releases, and chains of interior pages that a build
//     of one sorted chunk writes, may have leaves at several depths), and
//     every interior key bounds its subtree, the last entry of a page
//     without continuation too, as other readers of the format need.
#ifndef TBLKIT_TESTS_INDEX_NDX_TREE_CHECK_H
#define TBLKIT_TESTS_INDEX_NDX_TREE_CHECK_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "index/ndx_walk.h"

namespace ndx_test {

struct TreeCheck {
  int32_t root = 0, pageCount = 0;
  uint16_t keyLength = 0, keysPerPage = 0, keyType = 0;
  std::vector<std::pair<std::string, int32_t>> entries;  // (key, record), leaf order
  int depth = 0;                                         // deepest leaf, the root at 1
  int shallowest = 0;                                    // shallowest leaf
  int leafCount = 0;
  std::set<int32_t> reached;  // the pages the tree leads to
  std::string error;          // empty when sound
};

class TreeChecker {
 public:
  TreeChecker(const std::vector<unsigned char>& file, TreeCheck* check, bool everyKeyBounds)
      : file_(file), c_(check), everyKeyBounds_(everyKeyBounds) {}

  // Returns the greatest key of the subtree in *max (empty when it has none).
  void Page(int32_t page, int depth, std::string* max) {
    max->clear();
    if (!c_->error.empty()) return;
    if (page < 1 || page >= c_->pageCount || static_cast<size_t>(page + 1) * 512 > file_.size()) {
      c_->error = "page " + std::to_string(page) + " outside the index";
      return;
    }
    if (!c_->reached.insert(page).second) {
      c_->error = "page " + std::to_string(page) + " reached twice";
      return;
    }
    const unsigned char* p = file_.data() + static_cast<size_t>(page) * 512;
    const uint32_t stride = c_->keyLength + 8u;
    const uint32_t n = static_cast<uint32_t>(I32(p));
    if (n > c_->keysPerPage || 8 + n * stride > 512) {
      c_->error = "page " + std::to_string(page) + " count " + std::to_string(n);
      return;
    }
    const int32_t cont = I32(p + 4 + n * stride);
    const bool leaf = n == 0 ? cont == 0 : I32(p + 4) == 0;
    if (leaf) {
      c_->shallowest = c_->leafCount == 0 ? depth : std::min(c_->shallowest, depth);
      ++c_->leafCount;
      c_->depth = std::max(c_->depth, depth);
    }
    for (uint32_t i = 0; i < n && c_->error.empty(); ++i) {
      const unsigned char* e = p + 4 + i * stride;
      std::string key(reinterpret_cast<const char*>(e + 8), c_->keyLength);
      if (leaf) {
        if (I32(e) != 0 || I32(e + 4) < 1) {
          c_->error = "bad leaf entry in page " + std::to_string(page);
          return;
        }
        if (!c_->entries.empty() && Compare(c_->entries.back().first, key) > 0) {
          c_->error = "leaf keys out of order in page " + std::to_string(page);
          return;
        }
        c_->entries.emplace_back(key, I32(e + 4));
        *max = key;
        continue;
      }
      if (I32(e) < 1 || I32(e + 4) != 0) {
        c_->error = "bad interior entry in page " + std::to_string(page);
        return;
      }
      std::string below;
      Page(I32(e), depth + 1, &below);
      const bool binds = everyKeyBounds_ || !(i + 1 == n && cont == 0);
      if (binds && !below.empty() && Compare(below, key) > 0) {
        c_->error = "key above its bound under page " + std::to_string(page);
      }
      if (!below.empty()) *max = below;
    }
    if (!c_->error.empty()) return;
    if (!leaf && cont != 0) {
      std::string below;
      Page(cont, depth + 1, &below);
      if (!below.empty()) *max = below;
    }
  }

 private:
  int Compare(const std::string& a, const std::string& b) const {
    return CompareNdxKeys(c_->keyType, c_->keyLength, a, b);
  }

  const std::vector<unsigned char>& file_;
  TreeCheck* c_;
  bool everyKeyBounds_;
};

inline TreeCheck CheckTree(const std::vector<unsigned char>& file, bool exactLength = true,
                           bool evenDepth = false) {
  TreeCheck c;
  if (file.size() < 1024) {
    c.error = "file size " + std::to_string(file.size());
    return c;
  }
  ReadNdxHeaderFields(file, &c);
  if (static_cast<size_t>(c.pageCount) * 512 > file.size()) {
    c.error = "pageCount past the end of the file";
  } else if (exactLength && static_cast<size_t>(c.pageCount) * 512 != file.size()) {
    c.error = "pageCount does not match the file length";
  }
  if (c.error.empty()) {
    std::string max;
    TreeChecker(file, &c, evenDepth).Page(c.root, 1, &max);
  }
  if (c.error.empty() && evenDepth && c.shallowest != c.depth) {
    c.error = "leaves at depths " + std::to_string(c.shallowest) + " to " + std::to_string(c.depth);
  }
  return c;
}

// The (key, record) entries of the pages in the file that look like leaves
// and that the checked tree does not lead to: what a split interrupted
// before the page that leads to them was written had moved there.
inline std::set<std::pair<std::string, int32_t>> UnreachedLeafEntries(
    const std::vector<unsigned char>& file, const TreeCheck& c) {
  std::set<std::pair<std::string, int32_t>> entries;
  const uint32_t stride = c.keyLength + 8u;
  for (size_t page = 1; (page + 1) * 512 <= file.size(); ++page) {
    if (c.reached.count(static_cast<int32_t>(page)) != 0) continue;
    const unsigned char* p = file.data() + page * 512;
    const uint32_t n = static_cast<uint32_t>(I32(p));
    if (n == 0 || n > c.keysPerPage || 8 + n * stride > 512 || I32(p + 4) != 0) continue;
    for (uint32_t i = 0; i < n; ++i) {
      const unsigned char* e = p + 4 + i * stride;
      entries.emplace(std::string(reinterpret_cast<const char*>(e + 8), c.keyLength), I32(e + 4));
    }
  }
  return entries;
}

}  // namespace ndx_test

#endif  // TBLKIT_TESTS_INDEX_NDX_TREE_CHECK_H
