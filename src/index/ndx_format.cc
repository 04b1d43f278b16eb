/*
 * Converts page 0 to and from NdxHeader, and gives the other pages their entry layout. Such a page
 * starts with a 4-byte count, followed by entries one stride apart, each holding a child page, a
 * record number and the key. One more child, the continuation, follows the last entry. NdxPageView
 * reads this layout and NdxPageBuilder writes it into a buffer the caller owns; neither does file
 * I/O.
 */
#include "index/ndx_format.h"

#include <cstring>

#include "os/coding.h"

namespace tblkit {

NdxHeader NdxMakeHeader(int32_t rootPage, int32_t pageCount, uint16_t keyLength,
                        uint16_t keyType, const char* expression) {
  NdxHeader header;
  std::memset(&header, 0, sizeof header);
  header.rootPage = rootPage;
  header.pageCount = pageCount;
  header.keyLength = keyLength;
  header.keysPerPage = NdxKeysPerPage(keyLength);
  header.keyType = keyType;
  header.entrySize = NdxStride(keyLength);
  if (expression != nullptr) {
    size_t n = std::strlen(expression);
    // Longer text is cut without notice; the zeroed header supplies the NUL.
    if (n > kNdxExpressionSize - 1) n = kNdxExpressionSize - 1;
    std::memcpy(header.expression, expression, n);
  }
  return header;
}

void EncodeNdxHeader(const NdxHeader& header, unsigned char* page) {
  std::memset(page, 0, kNdxPageSize);
  PutI32(page + 0, header.rootPage);
  PutI32(page + 4, header.pageCount);
  PutU32(page + 8, 0);
  PutU16(page + 12, header.keyLength);
  PutU16(page + 14, header.keysPerPage);
  PutU16(page + 16, header.keyType);
  PutU32(page + 18, header.entrySize);
  // Reserved fields and the unique flag are written as zero whatever the header holds, so decoding
  // and encoding again does not preserve them.
  page[22] = 0;
  page[23] = 0;
  // Only the text up to its NUL; the rest of the area stays zero.
  size_t n = strnlen(header.expression, kNdxExpressionSize - 1);
  std::memcpy(page + kNdxExpressionOffset, header.expression, n);
}

void DecodeNdxHeader(const unsigned char* page, NdxHeader* header) {
  std::memset(header, 0, sizeof *header);
  header->rootPage = GetI32(page + 0);
  header->pageCount = GetI32(page + 4);
  header->reserved = GetI32(page + 8);
  header->keyLength = GetU16(page + 12);
  header->keysPerPage = GetU16(page + 14);
  header->keyType = GetU16(page + 16);
  header->entrySize = GetU32(page + 18);
  header->reserved2 = page[22];
  header->uniqueFlag = page[23];
  std::memcpy(header->expression, page + kNdxExpressionOffset, kNdxExpressionSize);
  // The stored text may fill its area without a NUL, so the last byte is forced to one.
  header->expression[kNdxExpressionSize - 1] = '\0';
}

bool NdxHeaderIsUsable(const NdxHeader& header) {
  const uint32_t stride = NdxStride(header.keyLength);
  if (stride > kNdxPageUsable) return false;
  if (header.keysPerPage < 1) return false;
  if (header.entrySize < stride || header.entrySize > kNdxPageUsable) return false;
  const uint32_t widest = header.entrySize > stride ? header.entrySize : stride;
  // For example, 26 entries of 20 bytes need 520 bytes, more than a 512-byte page, and are
  // refused.
  if (static_cast<uint64_t>(header.keysPerPage) * widest > kNdxPageUsable) return false;
  if (header.keyType == NDX_KEY_CHARACTER) return true;
  return header.keyType == NDX_KEY_NUMERIC && header.keyLength == 8;
}

NdxPageView::NdxPageView(const unsigned char* page, uint32_t keyLength)
    : page_(page), stride_(NdxStride(keyLength)) {
  uint32_t count = GetU32(page);
  // n entries and the continuation after them must lie inside the page.
  if (stride_ <= kNdxPageUsable && count <= kNdxPageUsable / stride_) {
    count_ = count;
    valid_ = true;
  }
}

// Passing the entry count as slot gives the continuation. No accessor checks its index.
int32_t NdxPageView::Child(uint32_t slot) const { return GetI32(page_ + 4 + slot * stride_); }

int32_t NdxPageView::Record(uint32_t entry) const { return GetI32(page_ + 8 + entry * stride_); }

const unsigned char* NdxPageView::Key(uint32_t entry) const {
  return page_ + 4 + entry * stride_ + kNdxEntryFixed;
}

NdxPageBuilder::NdxPageBuilder(unsigned char* page, uint32_t keyLength)
    : page_(page), keyLength_(keyLength), stride_(NdxStride(keyLength)) {}

void NdxPageBuilder::Clear() { std::memset(page_, 0, kNdxPageSize); }

// Leaves the count and any padding after the key alone, so Clear comes first on a reused buffer.
void NdxPageBuilder::SetEntry(uint32_t entry, int32_t child, int32_t record,
                              const unsigned char* key) {
  unsigned char* at = page_ + 4 + entry * stride_;
  PutI32(at, child);
  PutI32(at + 4, record);
  std::memcpy(at + kNdxEntryFixed, key, keyLength_);
}

void NdxPageBuilder::SetCount(uint32_t count) { PutU32(page_, count); }

void NdxPageBuilder::SetContinuation(uint32_t count, int32_t child) {
  PutI32(page_ + 4 + count * stride_, child);
}

// Drops the last entry's record and key but keeps its child as the continuation. With count 3 and
// stride 20, bytes 44 to 47 stay, 48 to 63 are zeroed and the count becomes 2. The count must be
// at least 1.
void NdxPageBuilder::FoldLastIntoContinuation(uint32_t count) {
  unsigned char* at = page_ + 4 + (count - 1) * stride_;
  std::memset(at + 4, 0, stride_ - 4);
  PutU32(page_, count - 1);
}

}  // namespace tblkit
