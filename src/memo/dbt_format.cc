/*
 * Converts memo block numbers to and from their two stored forms, the integer in the header block
 * and the decimal text in a table's memo field. Reading is lenient: text without digits gives 0
 * and large numbers are clamped. Writing is strict and refuses a number that does not fit.
 */
#include "memo/dbt_format.h"

#include <climits>
#include <cstring>

#include "convert/convert.h"
#include "os/coding.h"

namespace tblkit {

void EncodeDbtHeader(int32_t nextFreeBlock, unsigned char* block) {
  // Callers may pass an uninitialized buffer; bytes outside the number and banner must still be
  // zero.
  std::memset(block, 0, kMemoBlockSize);
  EncodeNextFreeBlock(nextFreeBlock, block);
  // sizeof includes the NUL that ends the banner.
  std::memcpy(block + kMemoBannerOffset, kMemoBanner, sizeof kMemoBanner);
}

int32_t DecodeNextFreeBlock(const unsigned char* bytes) { return GetI32(bytes); }

void EncodeNextFreeBlock(int32_t nextFreeBlock, unsigned char* bytes) { PutI32(bytes, nextFreeBlock); }

int32_t DecodeMemoField(const char* field, int width) {
  const int n = width < kMemoFieldDigits ? width : kMemoFieldDigits;
  int i = 0;
  while (i < n && field[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < n && CvtIsDigit(field[i]); ++i) {
    value = value * 10 + (field[i] - '0');
    // Clamping keeps the final cast in range: "9999999999" reads as 2147483647.
    if (value > INT32_MAX) value = INT32_MAX;  // ten digits cannot overflow int64
  }
  return static_cast<int32_t>(negative ? -value : value);
}

bool FormatMemoField(int32_t block, int width, char* text) {
  const int n = width < kMemoFieldDigits ? width : kMemoFieldDigits;
  if (n < 1) return false;
  // Digits that do not fit come back as asterisks.
  if (*CvtIntToDigits(block, text, static_cast<int16_t>(n)) == '*') return false;
  text[n] = '\0';
  return true;
}

}  // namespace tblkit
