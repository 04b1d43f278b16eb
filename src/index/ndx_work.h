// Work entries of an index build and the pieces that turn them into pages:
// sorting, spilling and merging runs, and the two page writers.
//
// A work entry is keyLength bytes of key followed by the record number as 4
// little-endian bytes: E = keyLength + 4 bytes.  A chunk is Q = 65504 / E
// entries, the records (Q * c + 1) to (Q * (c + 1)) forming chunk c.
//
// Order of work entries (NdxCompareWork), a total order that reproduces the
// file of a build that sorts each chunk of Q entries and merges the sorted
// chunks, earlier chunks first among equal keys:
// - character keys: by key bytes (unsigned), then by chunk, then by the four
//   stored record-number bytes in their stored order (least significant
//   first), so that within a chunk record 256 precedes record 1;
// - numeric and date keys: by value as doubles (-0 equal to 0; NaN after
//   every number), then by record number.
// Because the order is total and depends only on the entries, any sort or
// merge of any run sizes gives the same sequence; the build uses runs far
// larger than Q.
#ifndef TBLKIT_INDEX_NDX_WORK_H
#define TBLKIT_INDEX_NDX_WORK_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tblkit32.h"

namespace tblkit {

constexpr uint32_t kNdxBuildArea = 65504;  // bytes of entries in one chunk

struct NdxWorkOrder {
  uint16_t keyLength;
  uint16_t keyType;       // NDX_KEY_CHARACTER or NDX_KEY_NUMERIC
  uint32_t entryBytes;    // E = keyLength + 4
  uint32_t chunkEntries;  // Q = 65504 / E
};

NdxWorkOrder NdxMakeWorkOrder(uint16_t keyLength, uint16_t keyType);

// <0, >0 as entry a sorts before or after entry b; 0 only for the same
// record number with an equal key.
int NdxCompareWork(const NdxWorkOrder& order, const unsigned char* a, const unsigned char* b);

// Sorts `count` work entries in place into the order above.
void NdxSortEntries(unsigned char* entries, uint32_t count, const NdxWorkOrder& order);

// The sort's small stand-in for an entry of an area of entries: an
// order-preserving 64-bit prefix of the key, the tie-break (chunk and
// record), and the entry's position in the area.
struct NdxSortKey {
  uint64_t prefix;
  uint64_t tail;
  uint32_t position;
};

// The sort keys of entries [first, first + count) of `entries`, in the
// order above.
void NdxSortedKeys(const unsigned char* entries, uint32_t first, uint32_t count, const NdxWorkOrder& order,
                   std::vector<NdxSortKey>* keys);

// Orders the sort keys of the entries of one area as their entries sort.
class NdxSortKeyLess {
 public:
  NdxSortKeyLess(const unsigned char* entries, const NdxWorkOrder& order)
      : entries_(entries),
        e_(order.entryBytes),
        rest_(order.keyType == NDX_KEY_CHARACTER && order.keyLength > 8 ? order.keyLength - 8u : 0) {}
  bool operator()(const NdxSortKey& a, const NdxSortKey& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (rest_ > 0) {
      const int c = std::memcmp(entries_ + static_cast<size_t>(a.position) * e_ + 8,
                                entries_ + static_cast<size_t>(b.position) * e_ + 8, rest_);
      if (c != 0) return c < 0;
    }
    return a.tail < b.tail;
  }

 private:
  const unsigned char* entries_;
  uint32_t e_;
  uint32_t rest_;  // key bytes after the prefix, compared when prefixes are equal
};

// A sequence of work entries in order, handed to a page writer.
class NdxEntrySource {
 public:
  virtual ~NdxEntrySource() = default;
  // 1 with *entry at the next entry (valid until the next call), 0 when no
  // entry is left, -1 when the entries cannot be read (NDX_ERR_WORK_FILE).
  virtual int Next(const unsigned char** entry) = 0;
};

// Sorted entries held in memory.
class NdxMemorySource : public NdxEntrySource {
 public:
  NdxMemorySource(const unsigned char* entries, uint32_t count, uint32_t entryBytes)
      : at_(entries), left_(count), entryBytes_(entryBytes) {}
  int Next(const unsigned char** entry) override;

 private:
  const unsigned char* at_;
  uint32_t left_;
  uint32_t entryBytes_;
};

// A sorted run in the work file: `count` entries from byte `offset`.
struct NdxRun {
  int64_t offset;
  uint32_t count;
};

// The k-way merge of sorted runs of the work file: a heap over the run
// heads, each run read through a buffer of its own.
class NdxMergeSource : public NdxEntrySource {
 public:
  NdxMergeSource(int16_t workFile, std::vector<NdxRun> runs, const NdxWorkOrder& order);
  int Next(const unsigned char** entry) override;

 private:
  struct RunState {
    int64_t nextOffset;  // file offset of the first entry not yet buffered
    uint32_t unread;     // entries of the run not yet buffered
    std::vector<unsigned char> buffer;
    uint32_t buffered = 0;  // entries in buffer
    uint32_t at = 0;        // index of the head entry in buffer
  };
  bool Refill(RunState& run);
  // The heap's order (std::*_heap keep the greatest element first, so the
  // run whose head sorts first must be the "greatest"): does run a's head
  // sort after run b's (ties: is a the later run)?
  bool HeadComesAfter(uint32_t a, uint32_t b) const;
  bool Start();

  int16_t workFile_;
  std::vector<NdxRun> runSpans_;
  NdxWorkOrder order_;
  std::vector<RunState> runs_;
  std::vector<uint32_t> heap_;  // runs that still have a head
  int32_t lastRun_ = -1;        // run whose head was delivered last, to advance next
  bool started_ = false;
  bool failed_ = false;
};

// Writes a sorted run of `count` entries at the end of the work file.
// Returns false on a short write.
bool NdxWriteRun(int16_t workFile, int64_t offset, const unsigned char* entries, uint32_t count,
                 uint32_t entryBytes);

// Page writers.  Both write the whole index file from offset 0: a
// provisional header (rootPage and pageCount 0, so that a file left half
// written by a failure names no root), pages 1, 2, ... in writing order,
// each once, then the final header.  `keyType` of `order` goes into the
// header.  Results: 0, -112 (NDX_ERR_WRITE) when a page or the header
// cannot be written whole, -118 (NDX_ERR_WORK_FILE) when the source cannot
// be read.
//
// NdxWriteChain: `count` (1 or more) entries from `source`; full
// leaves in key order and a chain of interior pages, each holding one keyed
// entry (the leaf's last key) per leaf for up to keysPerPage leaves, full
// ones continued by the next; the first is the root, the last has no
// continuation and may have no entries.
int16_t NdxWriteChain(int16_t file, NdxEntrySource* source, uint32_t count,
                      const NdxWorkOrder& order, const char* expression);
// NdxWriteTree: `total` (1 or more) entries from `source`; a tree with all
// leaves at one depth, every interior page holding up to keysPerPage keyed
// entries and its last child in the continuation.
int16_t NdxWriteTree(int16_t file, NdxEntrySource* source, uint32_t total,
                     const NdxWorkOrder& order, const char* expression);
// The index of a table without records: rootPage 1, pageCount 2, page 1
// all zero.
int16_t NdxWriteEmpty(int16_t file, const NdxWorkOrder& order, const char* expression);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_WORK_H
