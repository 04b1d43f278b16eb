#include "values/field_value.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace tool {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
    text.remove_suffix(1);
  return text;
}

bool AllBlank(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || c == '\0'; });
}

bool AllBlankOrZero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return c == ' ' || c == '\0' || c == '0'; });
}

// A decimal number: optional sign, digits with at most one point, at least
// one digit, and an optional exponent ("1.42948681360561E+03", as writers of
// F fields and some writers of N fields store numbers).
struct Decimal {
  bool negative = false;
  std::string whole;     // without leading zeros ("" for zero)
  std::string fraction;  // as written
  bool hasExponent = false;
  std::string exponent;  // the exponent's digits, with its sign if one was written
};

// Exponents beyond this give numbers no field can hold (a field is at most
// 255 characters); they are kept as written but never expanded.
constexpr int kLargestExpandedExponent = 400;

std::optional<Decimal> ParseDecimal(std::string_view text) {
  Decimal number;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number.negative = text[i++] == '-';
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (!(number.whole.empty() && text[i] == '0')) number.whole += text[i];
    ++i, ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) number.fraction += text[i++], ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    number.hasExponent = true;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) number.exponent += text[i++];
    size_t exponentDigits = 0;
    while (i < text.size() && IsDigit(text[i])) number.exponent += text[i++], ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return number;
}

// The exponent's value, or nullopt when it is too large to expand.
std::optional<int> ExponentOf(const Decimal& number) {
  if (!number.hasExponent) return 0;
  std::string_view digits = number.exponent;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 4) return std::nullopt;
  const int value = std::stoi(std::string(digits));
  if (value > kLargestExpandedExponent) return std::nullopt;
  return negative ? -value : value;
}

// The number without its exponent: the point moved by it, exactly.
std::optional<Decimal> WithoutExponent(Decimal number) {
  const std::optional<int> exponent = ExponentOf(number);
  if (!exponent) return std::nullopt;
  number.hasExponent = false;
  number.exponent.clear();
  std::string digits = number.whole + number.fraction;
  long point = static_cast<long>(number.whole.size()) + *exponent;
  if (point < 0) {
    digits.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  if (point > static_cast<long>(digits.size()))
    digits.append(static_cast<size_t>(point) - digits.size(), '0');
  number.whole = digits.substr(0, static_cast<size_t>(point));
  number.fraction = digits.substr(static_cast<size_t>(point));
  number.whole.erase(0, std::min(number.whole.find_first_not_of('0'), number.whole.size()));
  return number;
}

bool IsZero(const Decimal& number) {
  return number.whole.empty() && std::all_of(number.fraction.begin(), number.fraction.end(),
                                             [](char c) { return c == '0'; });
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string RightJustified(const std::string& text, int width) {
  return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

// The number right-justified with the field's decimals.  A number whose
// decimals do not all fit keeps as many as fit when only zeros are dropped
// (19218883.7243000008 in N(19,11), 1000.00 in N(6,2) as 1000.0), as the
// library stores it; a digit that would be lost refuses it.
std::string StoredNumber(const FieldInfo& field, std::string_view text) {
  const std::optional<Decimal> parsed = ParseDecimal(text);
  if (!parsed) throw ValueError("\"" + std::string(text) + "\" is not a number");
  std::optional<Decimal> number = WithoutExponent(*parsed);
  if (!number) throw ValueError("\"" + std::string(text) + "\" is wider than " + TypeText(field));
  std::string& fraction = number->fraction;
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction.size() > static_cast<size_t>(field.decimals)) {
    throw ValueError("\"" + std::string(text) + "\" has more decimal places than " +
                     TypeText(field) + " holds");
  }
  const std::string sign = (number->negative && !IsZero(*number)) ? "-" : "";
  std::string stored = sign + (number->whole.empty() ? "0" : number->whole);
  // A fraction alone goes without the 0 before its point where only then
  // the field's decimals fit ("-.50" in N(4,2)), as the library lays it out.
  const size_t width = static_cast<size_t>(field.width);
  const size_t wanted = static_cast<size_t>(field.decimals);
  if (number->whole.empty() && wanted > 0 && stored.size() + 1 + wanted > width) stored = sign;
  // As many of the field's decimals as the width leaves room for.
  const size_t room = width > stored.size() + 1 ? width - stored.size() - 1 : 0;
  const size_t decimals = std::max(fraction.size(), std::min(room, wanted));
  fraction.append(decimals - fraction.size(), '0');
  if (decimals > 0) {
    stored += "." + fraction;
  } else if (number->whole.empty()) {
    stored = sign + "0";
  }
  if (stored.size() > static_cast<size_t>(field.width)) {
    throw ValueError("\"" + std::string(text) + "\" is wider than " + TypeText(field));
  }
  return RightJustified(stored, field.width);
}

std::string StoredDate(const FieldInfo& field, std::string_view text) {
  std::string digits;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
             std::string(text.substr(8, 2));
  } else {
    digits = std::string(text);
  }
  if (!IsValidDate(digits)) {
    throw ValueError("\"" + std::string(text) + "\" is not a date (YYYY-MM-DD or YYYYMMDD)");
  }
  std::string stored = digits;
  stored.resize(static_cast<size_t>(field.width), ' ');
  return stored;
}

std::string StoredLogical(const FieldInfo& field, std::string_view text) {
  static const char* const kTrue[] = {"T", "Y", "TRUE", "YES", "1"};
  static const char* const kFalse[] = {"F", "N", "FALSE", "NO", "0"};
  const auto matches = [&](const char* word) {
    return text.size() == std::char_traits<char>::length(word) &&
           strncasecmp(text.data(), word, text.size()) == 0;
  };
  char letter = 0;
  if (std::any_of(std::begin(kTrue), std::end(kTrue), matches)) letter = 'T';
  if (std::any_of(std::begin(kFalse), std::end(kFalse), matches)) letter = 'F';
  if (text == "?") letter = '?';
  if (letter == 0)
    throw ValueError("\"" + std::string(text) + "\" is not a logical value (T or F)");
  std::string stored(static_cast<size_t>(field.width), ' ');
  if (!stored.empty()) stored[0] = letter;
  return stored;
}

std::string StoredText(const FieldInfo& field, std::string_view text) {
  std::string_view kept = text;
  // Blanks past the width are what the field would be padded with anyway.
  while (kept.size() > static_cast<size_t>(field.width) && kept.back() == ' ')
    kept.remove_suffix(1);
  if (kept.size() > static_cast<size_t>(field.width)) {
    throw ValueError("the text is " + std::to_string(kept.size()) + " bytes long, wider than " +
                     TypeText(field));
  }
  std::string stored(kept);
  stored.resize(static_cast<size_t>(field.width), ' ');
  return stored;
}

}  // namespace

bool IsValidDate(std::string_view digits) {
  if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), IsDigit)) return false;
  const auto number = [&](size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) value = value * 10 + (digits[i] - '0');
    return value;
  };
  const int year = number(0, 4);
  const int month = number(4, 2);
  const int day = number(6, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const int last = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= last;
}

FieldValue ValueOfField(const FieldInfo& field, std::string_view bytes) {
  FieldValue value;
  switch (field.type) {
    case 'N':
    case 'F': {
      const std::string_view text = TrimBlanks(bytes);
      if (text.empty()) return value;
      if (text.find_first_not_of('*') == std::string_view::npos) {
        value.asterisks = true;
        return value;
      }
      value.kind = FieldValue::Kind::kNumber;
      value.text = std::string(text);
      value.valid = ParseDecimal(text).has_value();
      return value;
    }
    case 'D': {
      if (AllBlank(bytes)) return value;
      if (AllBlankOrZero(bytes)) {
        value.zeroDate = true;
        return value;
      }
      value.kind = FieldValue::Kind::kText;
      if (IsValidDate(bytes)) {
        value.text = std::string(bytes.substr(0, 4)) + "-" + std::string(bytes.substr(4, 2)) + "-" +
                     std::string(bytes.substr(6, 2));
      } else {
        value.text = std::string(TrimBlanks(bytes));
        value.valid = false;
      }
      return value;
    }
    case 'L': {
      const char c = bytes.empty() ? ' ' : bytes[0];
      if (c == ' ' || c == '?' || c == '\0') return value;
      value.kind = FieldValue::Kind::kLogical;
      value.truth = std::strchr("TtYy", c) != nullptr;
      value.valid = std::strchr("TtYyFfNn", c) != nullptr;
      if (!value.valid) {
        value.kind = FieldValue::Kind::kText;
        value.text = std::string(bytes);
      }
      return value;
    }
    default: {
      std::string_view text = bytes;
      while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
      value.kind = FieldValue::Kind::kText;
      value.text = std::string(text);
      return value;
    }
  }
}

std::optional<std::string> JsonNumberText(std::string_view decimal) {
  const std::optional<Decimal> number = ParseDecimal(decimal);
  if (!number) return std::nullopt;
  std::string text = (number->negative && !IsZero(*number)) ? "-" : "";
  text += number->whole.empty() ? "0" : number->whole;
  if (!number->fraction.empty()) text += "." + number->fraction;
  if (number->hasExponent) text += "E" + number->exponent;
  return text;
}

std::optional<std::string> IntegerText(std::string_view decimal) {
  const std::optional<Decimal> parsed = ParseDecimal(decimal);
  if (!parsed) return std::nullopt;
  const std::optional<Decimal> number = WithoutExponent(*parsed);
  if (!number || number->fraction.find_first_not_of('0') != std::string::npos) return std::nullopt;
  if (number->whole.empty()) return std::string("0");
  return (number->negative ? "-" : "") + number->whole;
}

std::string StoredBytes(const FieldInfo& field, std::string_view text) {
  if (field.type == 'C') return StoredText(field, text);
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty()) return std::string(static_cast<size_t>(field.width), ' ');
  switch (field.type) {
    case 'N':
    case 'F':
      return StoredNumber(field, trimmed);
    case 'D':
      return StoredDate(field, trimmed);
    case 'L':
      return StoredLogical(field, trimmed);
    default:
      throw ValueError("fields of type " + std::string(1, field.type) + " cannot be written");
  }
}

std::string TypeText(const FieldInfo& field) {
  const std::string letter(1, field.type);
  switch (field.type) {
    case 'D':
    case 'L':
    case 'M':
      return letter;
    case 'N':
    case 'F':
      return letter + "(" + std::to_string(field.width) + "," + std::to_string(field.decimals) +
             ")";
    default:
      return letter + "(" + std::to_string(field.width) + ")";
  }
}

std::string QuotedBytes(std::string_view bytes) {
  std::string text = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text + "\"";
}

}  // namespace tool
