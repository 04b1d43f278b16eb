/*
 * Measures the longest number first and then converts exactly that span, so the value and the
 * returned count agree. The sign is taken off beforehand and applied last; *value is written only
 * on success.
 */
#include "expr/number_text.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "convert/convert.h"

namespace tblkit {
namespace {

// True when [p, end) starts with `word` (upper case), ignoring case.
bool StartsWithWord(const char* p, const char* end, const char* word) {
  for (; *word != '\0'; ++word, ++p) {
    if (p == end || CvtAsciiUpper(*p) != *word) return false;
  }
  return true;
}

const char* SkipDigits(const char* p, const char* end) {
  while (p < end && CvtIsDigit(*p)) ++p;
  return p;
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
  // The longer word goes first: INF would also match INFINITY and leave INITY unread.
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
    p = SkipDigits(p, end);
    bool any = p != digits;
    if (p < end && *p == '.') {
      const char* fraction = p + 1;
      p = SkipDigits(fraction, end);
      // Digits on one side are enough: "5." and ".5" pass, "." alone does not.
      any = any || p != fraction;
    }
    if (!any) return 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
      const char* e = p + 1;
      if (e < end && (*e == '+' || *e == '-')) ++e;
      // Without a digit the exponent is left unread, so "2E+" gives 2 with one character used.
      if (e < end && CvtIsDigit(*e)) p = SkipDigits(e, end);
    }
    auto result = std::from_chars(digits, p, magnitude, std::chars_format::general);
    // On a range error from_chars leaves magnitude unset, so it is chosen from the same text.
    if (result.ec == std::errc::result_out_of_range) {
      magnitude = CvtOutOfRangeMagnitude(digits, p);
    } else if (result.ec != std::errc() || result.ptr != p) {
      return 0;  // cannot happen for the text measured above
    }
  }
  *value = negative ? -magnitude : magnitude;
  return static_cast<size_t>(p - begin);
}

}  // namespace tblkit
