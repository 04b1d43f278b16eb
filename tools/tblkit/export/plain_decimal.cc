#include "export/plain_decimal.h"

#include <algorithm>

namespace tool {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The exponent after "e"/"E", or nullopt; large enough exponents are kept
// large (clamped) so that the length check refuses them.
std::optional<long> ParseExponent(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = std::min(value * 10 + (text[i] - '0'), 1000000L);
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<std::string> PlainDecimal(std::string_view text, size_t maxDigits) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;  // all mantissa digits, the point taken out
  long point = -1;     // digits before the point
  for (; i < text.size() && (IsDigit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      if (point >= 0) return std::nullopt;
      point = static_cast<long>(digits.size());
    } else {
      digits += text[i];
    }
  }
  if (digits.empty()) return std::nullopt;
  if (point < 0) point = static_cast<long>(digits.size());
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
    const std::optional<long> exponent = ParseExponent(text.substr(i + 1));
    if (!exponent) return std::nullopt;
    point += *exponent;
  }
  // Leading and trailing zeros say nothing; what is left must fit.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::string("0");
  point -= static_cast<long>(first);
  digits.erase(0, first);
  const long kept = std::max(point, static_cast<long>(digits.find_last_not_of('0') + 1));
  if (point < -static_cast<long>(maxDigits) || kept > static_cast<long>(maxDigits) ||
      point > static_cast<long>(maxDigits)) {
    return std::nullopt;
  }
  digits.resize(static_cast<size_t>(std::max(kept, 0L)), '0');
  std::string plain = negative ? "-" : "";
  if (point <= 0) {
    plain += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    plain += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    plain += digits.substr(0, static_cast<size_t>(point)) + "." +
             digits.substr(static_cast<size_t>(point));
  }
  return plain;
}

bool FitsPrecision(std::string_view plain, int precision, int scale) {
  if (!plain.empty() && plain.front() == '-') plain.remove_prefix(1);
  const size_t point = plain.find('.');
  const size_t whole = point == std::string_view::npos ? plain.size() : point;
  const size_t fraction = point == std::string_view::npos ? 0 : plain.size() - point - 1;
  const size_t wholeDigits = plain.substr(0, whole) == "0" ? 0 : whole;
  return fraction <= static_cast<size_t>(scale) &&
         wholeDigits <= static_cast<size_t>(precision - scale);
}

}  // namespace tool
