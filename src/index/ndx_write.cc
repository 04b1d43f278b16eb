// The page writers of an index build.  Pages are numbered in writing order
// from 1 and written sequentially through a buffer of whole pages; the
// header goes to offset 0 first as a provisional header naming no root and
// last as the final one.
#include <cstring>
#include <vector>

#include "index/ndx_format.h"
#include "index/ndx_page.h"
#include "index/ndx_work.h"
#include "os/c_file.h"
#include "os/coding.h"

namespace tblkit {
namespace {

constexpr uint32_t kSinkPages = 64;

// Collects pages written in number order and writes them in batches.
class PageSink {
 public:
  explicit PageSink(int16_t file) : file_(file) { buffer_.reserve(kSinkPages * kNdxPageSize); }

  // The number the next page will receive.
  int32_t NextPage() const { return next_; }

  // Appends one page; returns its number, or -1 once a write has failed.
  int32_t Add(const unsigned char* page) {
    if (failed_) return -1;
    buffer_.insert(buffer_.end(), page, page + kNdxPageSize);
    if (buffer_.size() >= kSinkPages * kNdxPageSize && !Flush()) return -1;
    return next_++;
  }

  bool Flush() {
    if (failed_) return false;
    if (buffer_.empty()) return true;
    const int64_t offset = static_cast<int64_t>(flushedUpTo_) * kNdxPageSize;
    const uint32_t bytes = static_cast<uint32_t>(buffer_.size());
    if (FileSeek(file_, offset) < 0 ||
        FileWrite(file_, buffer_.data(), bytes) != static_cast<int32_t>(bytes)) {
      failed_ = true;
      return false;
    }
    flushedUpTo_ += bytes / kNdxPageSize;
    buffer_.clear();
    return true;
  }

 private:
  int16_t file_;
  std::vector<unsigned char> buffer_;
  int32_t next_ = 1;
  int32_t flushedUpTo_ = 1;  // page number of buffer_'s first page
  bool failed_ = false;
};

bool WriteHeader(int16_t file, const NdxHeader& header) {
  unsigned char page[kNdxPageSize];
  EncodeNdxHeader(header, page);
  return NdxWritePage(file, 0, page);
}

const unsigned char* RecordOf(const NdxWorkOrder& order, const unsigned char* entry) {
  return entry + order.keyLength;
}

// One interior level of the tree writer: the page being filled, its child
// count (keyed entries, then the continuation as child K + 1) and the key of
// its last child, the bound passed up when the page is written.
struct Level {
  std::vector<unsigned char> page;
  std::vector<unsigned char> lastKey;
  uint32_t children = 0;
};

class TreeWriter {
 public:
  TreeWriter(PageSink* sink, const NdxWorkOrder& order, uint32_t levels)
      : sink_(sink), order_(order), k_(NdxKeysPerPage(order.keyLength)), levels_(levels) {
    for (Level& level : levels_) {
      level.page.assign(kNdxPageSize, 0);
      level.lastKey.assign(order.keyLength + 1u, 0);  // never empty: a key may have 0 bytes
    }
  }

  // Adds a child page with its bound to level `lv`; writes the level's page
  // when it holds K + 1 children (never the top level, which is the root).
  bool AddChild(size_t lv, int32_t child, const unsigned char* bound) {
    Level& level = levels_[lv];
    NdxPageBuilder builder(level.page.data(), order_.keyLength);
    if (level.children < k_) {
      builder.SetEntry(level.children, child, 0, bound);
    } else if (level.children == k_) {
      builder.SetContinuation(k_, child);
    } else {
      return false;  // more children than the level count allows
    }
    ++level.children;
    std::memcpy(level.lastKey.data(), bound, order_.keyLength);
    if (level.children == k_ + 1 && lv + 1 < levels_.size()) return WriteLevel(lv);
    return true;
  }

  // Writes level `lv`'s page (its last child as the continuation), passes it
  // up and starts the level empty.  For the top level, records the root.
  bool WriteLevel(size_t lv) {
    Level& level = levels_[lv];
    NdxPageBuilder builder(level.page.data(), order_.keyLength);
    if (level.children <= k_) {
      builder.FoldLastIntoContinuation(level.children);
    } else {
      builder.SetCount(k_);
    }
    const int32_t number = sink_->Add(level.page.data());
    if (number < 0) return false;
    level.children = 0;
    builder.Clear();
    if (lv + 1 == levels_.size()) {
      root_ = number;
      return true;
    }
    return AddChild(lv + 1, number, level.lastKey.data());
  }

  bool Finish() {
    for (size_t lv = 0; lv < levels_.size(); ++lv) {
      if (levels_[lv].children > 0 && !WriteLevel(lv)) return false;
    }
    return root_ > 0;
  }

  int32_t root() const { return root_; }

 private:
  PageSink* sink_;
  NdxWorkOrder order_;
  uint32_t k_;
  std::vector<Level> levels_;
  int32_t root_ = 0;
};

uint32_t CeilDiv(uint32_t a, uint32_t b) { return a / b + (a % b != 0); }

}  // namespace

int16_t NdxWriteEmpty(int16_t file, const NdxWorkOrder& order, const char* expression) {
  unsigned char page[kNdxPageSize] = {};
  NdxHeader header = NdxMakeHeader(1, 2, order.keyLength, order.keyType, expression);
  if (!WriteHeader(file, header) || !NdxWritePage(file, 1, page)) return NDX_ERR_WRITE;
  return 0;
}

int16_t NdxWriteChain(int16_t file, NdxEntrySource* source, uint32_t count,
                      const NdxWorkOrder& order, const char* expression) {
  if (!WriteHeader(file, NdxMakeHeader(0, 0, order.keyLength, order.keyType, expression))) {
    return NDX_ERR_WRITE;
  }
  const uint32_t k = NdxKeysPerPage(order.keyLength);
  const uint32_t leaves = CeilDiv(count, k);
  const uint32_t fullInterior = leaves / k;  // interior pages filled to K entries
  // Interior page j (0-based) of the chain: a full one follows leaf (j+1)K
  // and so is page (j+1)(K+1); the last one follows the last leaf.
  auto interiorPage = [&](uint32_t j) -> int32_t {
    if (j < fullInterior) return static_cast<int32_t>((j + 1) * (k + 1));
    return static_cast<int32_t>(leaves + fullInterior + 1);
  };

  PageSink sink(file);
  unsigned char leaf[kNdxPageSize];
  unsigned char interior[kNdxPageSize];
  NdxPageBuilder leafBuilder(leaf, order.keyLength);
  NdxPageBuilder interiorBuilder(interior, order.keyLength);
  interiorBuilder.Clear();
  uint32_t interiorCount = 0;
  uint32_t interiorIndex = 0;
  std::vector<unsigned char> lastKey(order.keyLength + 1u);
  for (uint32_t first = 0; first < count; first += k) {
    const uint32_t n = count - first < k ? count - first : k;
    leafBuilder.Clear();
    for (uint32_t i = 0; i < n; ++i) {
      const unsigned char* entry;
      const int got = source->Next(&entry);
      if (got < 0) return NDX_ERR_WORK_FILE;
      if (got == 0) return NDX_ERR_WRITE;  // fewer entries than counted
      leafBuilder.SetEntry(i, 0, GetI32(RecordOf(order, entry)), entry);
      if (i + 1 == n) std::memcpy(lastKey.data(), entry, order.keyLength);
    }
    leafBuilder.SetCount(n);
    const int32_t leafPage = sink.Add(leaf);
    if (leafPage < 0) return NDX_ERR_WRITE;
    interiorBuilder.SetEntry(interiorCount++, leafPage, 0, lastKey.data());
    if (interiorCount == k) {
      interiorBuilder.SetCount(k);
      interiorBuilder.SetContinuation(k, interiorPage(interiorIndex + 1));
      if (sink.Add(interior) != interiorPage(interiorIndex)) return NDX_ERR_WRITE;
      ++interiorIndex;
      interiorCount = 0;
      interiorBuilder.Clear();
    }
  }
  interiorBuilder.SetCount(interiorCount);
  const int32_t last = sink.Add(interior);
  if (last < 0 || !sink.Flush()) return NDX_ERR_WRITE;
  const int32_t root = interiorPage(0);
  NdxHeader header = NdxMakeHeader(root, last + 1, order.keyLength, order.keyType, expression);
  return WriteHeader(file, header) ? 0 : NDX_ERR_WRITE;
}

int16_t NdxWriteTree(int16_t file, NdxEntrySource* source, uint32_t total,
                     const NdxWorkOrder& order, const char* expression) {
  if (!WriteHeader(file, NdxMakeHeader(0, 0, order.keyLength, order.keyType, expression))) {
    return NDX_ERR_WRITE;
  }
  const uint32_t k = NdxKeysPerPage(order.keyLength);
  // Levels: one of parents of leaves, one more each time the pages of the
  // level above would exceed K + 1, and the root on top.
  uint32_t parents = CeilDiv(CeilDiv(total, k), k + 1);
  uint32_t levels = 1;
  while (parents > k + 1) {
    ++levels;
    parents = CeilDiv(parents, k + 1);
  }
  PageSink sink(file);
  TreeWriter tree(&sink, order, levels + 1);
  unsigned char leaf[kNdxPageSize];
  NdxPageBuilder leafBuilder(leaf, order.keyLength);
  std::vector<unsigned char> lastKey(order.keyLength + 1u);
  uint32_t n = 0;
  leafBuilder.Clear();
  auto writeLeaf = [&]() -> bool {
    leafBuilder.SetCount(n);
    const int32_t page = sink.Add(leaf);
    if (page < 0) return false;
    n = 0;
    leafBuilder.Clear();
    return tree.AddChild(0, page, lastKey.data());
  };
  for (;;) {
    const unsigned char* entry;
    const int got = source->Next(&entry);
    if (got < 0) return NDX_ERR_WORK_FILE;
    if (got == 0) break;
    leafBuilder.SetEntry(n++, 0, GetI32(RecordOf(order, entry)), entry);
    std::memcpy(lastKey.data(), entry, order.keyLength);
    if (n == k && !writeLeaf()) return NDX_ERR_WRITE;
  }
  if (n > 0 && !writeLeaf()) return NDX_ERR_WRITE;
  if (!tree.Finish() || !sink.Flush()) return NDX_ERR_WRITE;
  NdxHeader header =
      NdxMakeHeader(tree.root(), tree.root() + 1, order.keyLength, order.keyType, expression);
  return WriteHeader(file, header) ? 0 : NDX_ERR_WRITE;
}

}  // namespace tblkit
