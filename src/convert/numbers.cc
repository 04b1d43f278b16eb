// Numbers between fixed-width text and binary: the text of numeric fields to
// double and back, and whole numbers into a fixed number of positions.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "convert/convert.h"
#include "convert/fixed_point.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

// CvtAsciiToDouble reads at most this many characters of its text.
constexpr int kMaxNumberText = 49;
// CvtDoubleToAscii writes at most this many characters (and a terminator).
constexpr int kMaxNumberWidth = 128;
constexpr int kMaxDecimals = 15;

// Text of at most this many digits has an exact binary mantissa.
constexpr int kMaxExactDigits = 15;
constexpr double kPowersOfTen[kMaxExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The value of plain decimal text (digits with at most one point, at most
// 15 digits, no exponent), which is what numeric fields hold: the digits as
// a whole number, exact in a double, divided by an exact power of ten, so
// the one rounding of the division gives the correctly rounded value that
// the general conversion gives too.  False for any other text.
bool ReadPlainDecimal(const char* p, const char* end, double* value) {
  uint64_t mantissa = 0;
  int digits = 0;
  int fraction = 0;
  bool point = false;
  for (; p < end; ++p) {
    if (CvtIsDigit(*p)) {
      if (++digits > kMaxExactDigits) return false;
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
      if (point) ++fraction;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || (p < end && (*p == '.' || *p == 'e' || *p == 'E'))) return false;
  *value = static_cast<double>(mantissa) / kPowersOfTen[fraction];
  return true;
}

// The number the first n characters of `text` hold, as CvtAsciiToDouble
// reads them (without its limit of 49 characters).
double ReadNumberText(const char* text, int n) {
  // The text ends at a NUL within the first n characters.
  const char* p = text;
  const char* end = n > 0 ? static_cast<const char*>(std::memchr(text, '\0', static_cast<size_t>(n))) : text;
  if (end == nullptr) end = text + n;
  while (p < end && CvtIsSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // from_chars would take a second '-' as the sign; the C conversion does not.
  if (p < end && (*p == '+' || *p == '-')) return 0.0;
  double value = 0.0;
  if (ReadPlainDecimal(p, end, &value)) return negative ? -value : value;
  std::from_chars_result result = std::from_chars(p, end, value, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return 0.0;
  if (result.ec == std::errc::result_out_of_range) value = CvtOutOfRangeMagnitude(p, result.ptr);
  return negative ? -value : value;
}

}  // namespace

double CvtOutOfRangeMagnitude(const char* p, const char* end) {
  while (p < end && *p == '0') ++p;
  int64_t decade = 0;  // position of the first significant digit, 1 for units
  bool significant = false;
  for (; p < end && CvtIsDigit(*p); ++p) {
    significant = true;
    ++decade;
  }
  if (!significant && p < end && *p == '.') {
    for (++p; p < end && *p == '0'; ++p) --decade;
  }
  while (p < end && (CvtIsDigit(*p) || *p == '.')) ++p;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t exponent = 0;
    for (; p < end && CvtIsDigit(*p); ++p) {
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    decade += negative ? -exponent : exponent;
  }
  return decade > 0 ? HUGE_VAL : 0.0;
}

int16_t CvtFormatNumber(double value, int w, int decimals, char* output) {
  if (w < 0) w = 0;
  // Asked-for decimals always bring the point, even where no fraction digit
  // is left beside it (width 1): the text then holds the point alone, or
  // overflows.
  const bool point = decimals > 0 && w > 0;
  int d = 0;
  if (point) {
    d = decimals > kMaxDecimals ? kMaxDecimals : decimals;
    if (d > w - 1) d = w - 1;
  }
  const int ip = point ? w - d - 1 : w;
  const bool negative = std::signbit(value);

  char digits[kFixedBufferSize];
  int k = 0;
  int integerDigits = 0;
  const bool finite = std::isfinite(value);
  if (finite) {
    const int length = FormatFixed(std::fabs(value), d, digits);
    integerDigits = d > 0 ? length - d - 1 : length;
    k = (integerDigits == 1 && digits[0] == '0') ? 0 : integerDigits;
  }
  // Below 1 the sign stands before the "0", or, with one position before
  // the point, in its place ("-.50"); without a point there is no such
  // place, and a lone "-" would be no number.
  const int signPos = k > 0 ? ip - k - 1 : (point && ip == 1 ? 0 : ip - 2);
  if (!finite || k > ip || (negative && signPos < 0)) {
    std::memset(output, '*', static_cast<size_t>(w));
    return CVT_ERR_OVERFLOW;
  }

  if (k > 0) {
    std::memset(output, ' ', static_cast<size_t>(ip - k));
    std::memcpy(output + ip - k, digits, static_cast<size_t>(k));
  } else if (ip > 0) {
    std::memset(output, ' ', static_cast<size_t>(ip - 1));
    output[ip - 1] = '0';
  }
  if (negative) output[signPos] = '-';
  if (point) {
    output[ip] = '.';
    std::memcpy(output + ip + 1, digits + integerDigits + 1, static_cast<size_t>(d));
  }
  output[w] = '\0';
  return DBF_OK;
}

double CvtFieldNumber(const char* bytes, int width) {
  int skipped = 0;
  while (skipped < width && CvtIsSpace(bytes[skipped])) ++skipped;
  // The whole rest of the field: a number longer than 49 characters (as
  // FldReplace stores 1e55 in N(60,2)) is not read as its first 49.
  return ReadNumberText(bytes + skipped, width - skipped);
}

char* CvtIntToDigits(int32_t value, char* output, int16_t width) {
  int w = width < 0 ? -static_cast<int>(width) : width;
  if (w == 0) return output;
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  for (int i = w - 1; i >= 0; --i) {
    output[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (magnitude != 0) {
    std::memset(output, '*', w);
    return output;
  }
  if (width > 0) {
    for (int i = 0; i < w - 1 && output[i] == '0'; ++i) output[i] = ' ';
  }
  if (value < 0) {
    if (output[0] != ' ') {
      std::memset(output, '*', w);
      return output;
    }
    int sign = 0;
    while (sign + 1 < w && output[sign + 1] == ' ') ++sign;
    output[sign] = '-';
  }
  return output;
}

}  // namespace tblkit

// The C library's text-to-double conversion without its locale: leading
// white space, an optional sign, decimal digits with an optional point and
// exponent, or INF, INFINITY, NAN.  Hexadecimal text reads as its leading 0.
// A negative length reads nothing.
extern "C" double CvtAsciiToDouble(const char* text, int16_t length) {
  using namespace tblkit;
  return ReadNumberText(text, length < 0 ? 0 : (length > kMaxNumberText ? kMaxNumberText : length));
}

// Right-justified fixed-point text of `value` in |width| positions (at most
// 128), as CvtFormatNumber writes it.
extern "C" int16_t CvtDoubleToAscii(double value, int16_t width, int16_t decimals, char* output) {
  using namespace tblkit;
  int w = width < 0 ? -static_cast<int>(width) : width;
  if (w > kMaxNumberWidth) w = kMaxNumberWidth;
  return CvtFormatNumber(value, w, decimals, output);
}
