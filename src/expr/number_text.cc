#include "expr/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tblkit {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when [p, end) starts with `word` (upper case), ignoring case.
bool StartsWithWord(const char* p, const char* end, const char* word) {
  for (; *word != '\0'; ++word, ++p) {
    if (p == end) return false;
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != *word) return false;
  }
  return true;
}

// The decimal exponent of the leading digit of a number from_chars could not
// represent, to tell overflow from underflow.  `exponent` is the written
// exponent, already clamped.
long LeadingExponent(const char* digits, const char* point, const char* mantissaEnd,
                     long exponent) {
  long position = 0;  // of the first nonzero digit, relative to the point
  long intDigits = 0;
  const char* p = digits;
  for (; p < point && *p == '0'; ++p) {
  }
  if (p < point) {
    for (; p < point; ++p) ++intDigits;
    position = intDigits;
  } else {
    long zeros = 0;
    for (p = point + 1; p < mantissaEnd && *p == '0'; ++p) ++zeros;
    position = -zeros;
  }
  return position + exponent;
}

}  // namespace

size_t ExprReadNumber(const char* begin, const char* end, double* value) {
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  double magnitude;
  if (StartsWithWord(p, end, "INFINITY")) {
    magnitude = std::numeric_limits<double>::infinity();
    p += 8;
  } else if (StartsWithWord(p, end, "INF")) {
    magnitude = std::numeric_limits<double>::infinity();
    p += 3;
  } else if (StartsWithWord(p, end, "NAN")) {
    magnitude = std::numeric_limits<double>::quiet_NaN();
    p += 3;
  } else {
    const char* digits = p;
    size_t count = 0;
    for (; p < end && IsDigit(*p); ++p) ++count;
    const char* point = p;
    if (p < end && *p == '.') {
      ++p;
      for (; p < end && IsDigit(*p); ++p) ++count;
    }
    if (count == 0) return 0;
    const char* mantissaEnd = p;
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
      const char* e = p + 1;
      bool negativeExponent = false;
      if (e < end && (*e == '+' || *e == '-')) {
        negativeExponent = *e == '-';
        ++e;
      }
      if (e < end && IsDigit(*e)) {
        for (; e < end && IsDigit(*e); ++e) {
          if (exponent < 100000) exponent = exponent * 10 + (*e - '0');
        }
        if (negativeExponent) exponent = -exponent;
        p = e;
      }
    }
    auto result = std::from_chars(digits, p, magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      magnitude = LeadingExponent(digits, point, mantissaEnd, exponent) > 0
                      ? std::numeric_limits<double>::infinity()
                      : 0.0;
    } else if (result.ec != std::errc() || result.ptr != p) {
      return 0;  // cannot happen for the text measured above
    }
  }
  *value = negative ? -magnitude : magnitude;
  return static_cast<size_t>(p - begin);
}

}  // namespace tblkit
