// The NDX index file: a sequence of NDX_PAGE_SIZE (512) byte pages, page n at
// file offset n * 512.  Page 0 is the header, every other page a node page.
// All integers are little-endian, two's complement (os/coding.h).
//
// Header page (page 0)
//   offset size  field
//        0    4  rootPage      page number of the root page
//        4    4  pageCount     pages in the file, header included; the next new page
//        8    4  reserved      written as 0, never read
//       12    2  keyLength     key bytes, unsigned
//       14    2  keysPerPage   most entries a page holds: 504 / (keyLength + 8)
//       16    2  keyType       0 character keys, 1 numeric or date keys (doubles)
//       18    4  entrySize     keyLength + 8 as written here; not trusted when read
//       22    1  reserved      0
//       23    1  uniqueFlag    written as 0, never read
//       24  488  expression    key-expression text, NUL-terminated, zero-filled
//
// Node page (pages 1 and up)
//   offset          size          field
//        0             4          entryCount n
//        4             n * stride n entries, ascending by key
//        4 + n*stride  4          continuation: the child of slot n, 0 for none
//   Bytes after the continuation have no meaning (zero in pages a build writes).
//
// Entry (stride = keyLength + 8 bytes)
//   offset size       field
//        0    4       child   child page; 0 in a leaf
//        4    4       record  record number (1 or more) in a leaf; 0 in an interior entry
//        8    keyLength key
//
// The stride is always keyLength + 8.  Other writers store a rounded-up
// entrySize in the header while laying entries keyLength + 8 bytes apart, so
// the header's entrySize is only checked for safety (NdxHeaderIsUsable) and
// never used to find an entry.
#ifndef TBLKIT_INDEX_NDX_FORMAT_H
#define TBLKIT_INDEX_NDX_FORMAT_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

constexpr uint32_t kNdxPageSize = NDX_PAGE_SIZE;
constexpr uint32_t kNdxEntryFixed = 8;           // child + record
constexpr uint32_t kNdxPageUsable = 504;         // page less entry count and continuation
constexpr uint32_t kNdxExpressionOffset = 24;
constexpr uint32_t kNdxExpressionSize = 488;     // including the NUL
constexpr uint16_t kNdxMaxKeyLength = kNdxPageUsable - kNdxEntryFixed;  // one entry a page

inline uint32_t NdxStride(uint32_t keyLength) { return keyLength + kNdxEntryFixed; }
inline uint16_t NdxKeysPerPage(uint32_t keyLength) {
  return static_cast<uint16_t>(kNdxPageUsable / NdxStride(keyLength));
}

// Fills a header for a new index file: rootPage and pageCount as given, the
// sizes derived from keyLength, uniqueFlag 0, the expression copied (at most
// 487 characters, the rest zero).
NdxHeader NdxMakeHeader(int32_t rootPage, int32_t pageCount, uint16_t keyLength,
                        uint16_t keyType, const char* expression);

// Encodes `header` as the 512 bytes of page 0.
void EncodeNdxHeader(const NdxHeader& header, unsigned char* page);
// Decodes page 0.  The expression is always NUL-terminated in the result,
// even when the file's 488 bytes hold no NUL.
void DecodeNdxHeader(const unsigned char* page, NdxHeader* header);

// True when pages of an index with this header can be read and compared
// without leaving their 512 bytes: keyLength + 8 fits the usable 504 bytes,
// keysPerPage is at least 1 and keysPerPage entries of either the real
// stride or the header's entrySize fit before the continuation, entrySize is
// at least the stride, and keyType is 0, or 1 with keys of 8 bytes (doubles).
bool NdxHeaderIsUsable(const NdxHeader& header);

// Read access to one node page held in a 512-byte buffer.  Valid() is false
// when the stored entry count would put entries or the continuation past
// the page; no other accessor may be used then.  Slot i in 0..Count() may be
// asked for its child (slot Count() is the continuation); Record and Key
// take entries 0..Count()-1.
class NdxPageView {
 public:
  NdxPageView(const unsigned char* page, uint32_t keyLength);
  bool Valid() const { return valid_; }
  uint32_t Count() const { return count_; }
  int32_t Child(uint32_t slot) const;
  int32_t Record(uint32_t entry) const;
  const unsigned char* Key(uint32_t entry) const;
  int32_t Continuation() const { return Child(count_); }
  // An entry whose record is below 1 is interior.
  bool IsInteriorEntry(uint32_t entry) const { return Record(entry) < 1; }

 private:
  const unsigned char* page_;
  uint32_t stride_;
  uint32_t count_ = 0;
  bool valid_ = false;
};

// Builds one node page in a 512-byte buffer.  Clear() zeroes the page;
// SetEntry writes entry i (i below the page's capacity); SetCount and
// SetContinuation write the header word and slot Count()'s child.
class NdxPageBuilder {
 public:
  NdxPageBuilder(unsigned char* page, uint32_t keyLength);
  void Clear();
  void SetEntry(uint32_t entry, int32_t child, int32_t record, const unsigned char* key);
  void SetCount(uint32_t count);
  void SetContinuation(uint32_t count, int32_t child);
  // Turns entry `count - 1` into the continuation of a page of count - 1
  // entries: its record and key bytes become zero, its child stays.
  void FoldLastIntoContinuation(uint32_t count);

 private:
  unsigned char* page_;
  uint32_t keyLength_;
  uint32_t stride_;
};

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_FORMAT_H
