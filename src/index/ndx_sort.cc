// Ordering and sorting of work entries.
//
// The sort works on small sort keys instead of the entries: an
// order-preserving 64-bit prefix of the key, a 64-bit tail (chunk and
// record, the tie-break), and the entry's position.  Character keys of up to 8 bytes and all
// numeric keys compare on (prefix, tail) alone; longer character keys fall
// back to the key bytes after the eighth when the prefixes are equal.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "index/ndx_work.h"
#include "os/coding.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

// Maps a double to an unsigned integer of the same order: -0 as 0, every
// NaN above +infinity.
uint64_t OrderedDouble(double v) {
  if (std::isnan(v)) return UINT64_MAX;
  if (v == 0) v = 0;  // -0 and 0 are equal keys
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x8000000000000000ULL) ? ~bits : bits | 0x8000000000000000ULL;
}

uint64_t BigEndianPrefix(const unsigned char* key, uint32_t length) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < 8; ++i) v = (v << 8) | (i < length ? key[i] : 0);
  return v;
}

// The stored record bytes read most significant first: comparing these
// compares the four stored bytes in their stored order.
uint32_t StoredBytesOrder(const unsigned char* rec) {
  return (static_cast<uint32_t>(rec[0]) << 24) | (static_cast<uint32_t>(rec[1]) << 16) |
         (static_cast<uint32_t>(rec[2]) << 8) | rec[3];
}

uint64_t Tail(const NdxWorkOrder& order, const unsigned char* entry) {
  const unsigned char* rec = entry + order.keyLength;
  const uint32_t record = GetU32(rec);
  if (order.keyType != NDX_KEY_CHARACTER) return record;
  const uint64_t chunk = record == 0 ? 0 : (record - 1) / order.chunkEntries;
  return (chunk << 32) | StoredBytesOrder(rec);
}

uint64_t Prefix(const NdxWorkOrder& order, const unsigned char* entry) {
  if (order.keyType == NDX_KEY_CHARACTER) return BigEndianPrefix(entry, order.keyLength);
  return OrderedDouble(GetDouble(entry));
}

}  // namespace

NdxWorkOrder NdxMakeWorkOrder(uint16_t keyLength, uint16_t keyType) {
  NdxWorkOrder order;
  order.keyLength = keyLength;
  order.keyType = keyType;
  order.entryBytes = keyLength + 4u;
  order.chunkEntries = kNdxBuildArea / order.entryBytes;
  return order;
}

int NdxCompareWork(const NdxWorkOrder& order, const unsigned char* a, const unsigned char* b) {
  if (order.keyType == NDX_KEY_CHARACTER) {
    if (int c = std::memcmp(a, b, order.keyLength); c != 0) return c;
  } else {
    const uint64_t x = OrderedDouble(GetDouble(a));
    const uint64_t y = OrderedDouble(GetDouble(b));
    if (x != y) return x < y ? -1 : 1;
  }
  const uint64_t x = Tail(order, a);
  const uint64_t y = Tail(order, b);
  if (x != y) return x < y ? -1 : 1;
  return 0;
}

void NdxSortedKeys(const unsigned char* entries, uint32_t first, uint32_t count, const NdxWorkOrder& order,
                   std::vector<NdxSortKey>* keys) {
  const uint32_t e = order.entryBytes;
  keys->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* entry = entries + static_cast<size_t>(first + i) * e;
    (*keys)[i] = {Prefix(order, entry), Tail(order, entry), first + i};
  }
  std::sort(keys->begin(), keys->end(), NdxSortKeyLess(entries, order));
}

void NdxSortEntries(unsigned char* entries, uint32_t count, const NdxWorkOrder& order) {
  if (count < 2) return;
  const uint32_t e = order.entryBytes;
  std::vector<NdxSortKey> keys;
  NdxSortedKeys(entries, 0, count, order, &keys);
  // Gather the entries in sorted order, then copy them back: one random read
  // per entry and two sequential passes.
  std::vector<unsigned char> sorted(static_cast<size_t>(count) * e);
  unsigned char* out = sorted.data();
  for (uint32_t i = 0; i < count; ++i, out += e) {
    std::memcpy(out, entries + static_cast<size_t>(keys[i].position) * e, e);
  }
  std::memcpy(entries, sorted.data(), sorted.size());
}

}  // namespace tblkit
