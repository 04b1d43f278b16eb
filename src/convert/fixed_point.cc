/*
 * Clamps the decimals, writes NaNs by hand and leaves other values to std::to_chars.
 */
#include "convert/fixed_point.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tblkit {

int FormatFixed(double value, int decimals, char* out) {
  if (decimals < 0) decimals = 0;
  // Keeps the longest text at 1 + 309 + 1 + 15 = 326 characters, so to_chars cannot run out of
  // room.
  if (decimals > 15) decimals = 15;
  // The C library writes a NaN's sign bit too.
  if (std::isnan(value)) {
    const char* text = std::signbit(value) ? "-nan" : "nan";
    std::size_t length = std::strlen(text);
    std::memcpy(out, text, length + 1);
    return static_cast<int>(length);
  }
  // One byte is held back because to_chars writes no terminator.
  auto result =
      std::to_chars(out, out + kFixedBufferSize - 1, value, std::chars_format::fixed, decimals);
  *result.ptr = '\0';
  return static_cast<int>(result.ptr - out);
}

}  // namespace tblkit
