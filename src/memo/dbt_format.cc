#include "memo/dbt_format.h"

#include <climits>
#include <cstring>

#include "os/coding.h"

namespace tblkit {

void EncodeDbtHeader(int32_t nextFreeBlock, unsigned char* block) {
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
  for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;  // ten digits cannot overflow int64
  }
  return static_cast<int32_t>(negative ? -value : value);
}

bool FormatMemoField(int32_t block, int width, char* text) {
  const int n = width < kMemoFieldDigits ? width : kMemoFieldDigits;
  char digits[16];
  int count = 0;
  for (uint32_t v = static_cast<uint32_t>(block); v > 0 || count == 0; v /= 10) {
    digits[count++] = static_cast<char>('0' + v % 10);
  }
  if (count > n) return false;
  std::memset(text, ' ', static_cast<size_t>(n));
  for (int i = 0; i < count; ++i) text[n - 1 - i] = digits[i];
  text[n] = '\0';
  return true;
}

}  // namespace tblkit
