// Numeric text to double and back, and whole numbers into fixed positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/fixed_point.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

constexpr char kGuard = '\x7f';

struct Formatted {
  int16_t status;
  std::string text;  // the bytes written; up to the terminator when there is one
  bool terminated;
};

// Calls CvtDoubleToAscii with a buffer of exactly the size it may write
// (min(|width|, 128) + 1), followed by guard bytes that must stay untouched.
Formatted Format(double value, int16_t width, int16_t decimals) {
  int w = std::abs(static_cast<int>(width));
  int room = (w < 128 ? w : 128) + 1;
  std::vector<char> buffer(room + 8, kGuard);
  Formatted result;
  result.status = CvtDoubleToAscii(value, width, decimals, buffer.data());
  for (int i = room; i < room + 8; ++i) EXPECT_EQ(buffer[i], kGuard) << "wrote past the buffer";
  const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', room));
  result.terminated = end != nullptr;
  if (end == nullptr) end = static_cast<const char*>(std::memchr(buffer.data(), kGuard, room));
  if (end == nullptr) end = buffer.data() + room;
  result.text.assign(buffer.data(), static_cast<size_t>(end - buffer.data()));
  return result;
}

TEST(CvtDoubleToAscii, LaysOutValuesRightJustified) {
  struct Case {
    double value;
    int16_t width, decimals;
    const char* expected;
    int16_t status;
  };
  const Case cases[] = {
      {12.5, 8, 2, "   12.50", 0},
      {-12.5, 8, 2, "  -12.50", 0},
      {0.5, 5, 2, " 0.50", 0},
      {-0.5, 5, 2, "-0.50", 0},
      {0.05, 5, 2, " 0.05", 0},
      {-0.5, 4, 2, "-.50", 0},  // the sign takes the place of the zero
      {0.5, 4, 2, "0.50", 0},
      {123.0, 3, 0, "123", 0},
      {-123.0, 3, 0, "***", -1},
      {1234.0, 6, 2, "******", -1},
      {999.995, 6, 2, "******", -1},             // rounds up to 1000.00
      {99.995, 6, 2, "100.00", 0},               // lies just above the tie in binary
      {1.005, 6, 2, "  1.00", 0},                // lies just below it
      {0.25, 3, 5, ".25", 0},                    // decimals limited to width - 1
      {-0.25, 3, 5, "***", -1},                  // and then no room for the sign
      {0.1, 20, 18, "   0.100000000000000", 0},  // decimals limited to 15
      {-12.5, -8, 2, "  -12.50", 0},             // a negative width acts as its magnitude
      {7.0, 1, 0, "7", 0},
      {0.0, 1, 0, "0", 0},
      {2.5, 3, 0, "  2", 0},  // halfway: to even, as the C library
      {3.5, 3, 0, "  4", 0},
      {0.125, 5, 2, " 0.12", 0},
      {-0.0, 5, 2, "-0.00", 0},  // the sign bit decides
      {-0.001, 5, 1, " -0.0", 0},
      {1e300, 10, 2, "**********", -1},
      {HUGE_VAL, 6, 2, "******", -1},
      {-HUGE_VAL, 6, 2, "******", -1},
      {std::nan(""), 6, 2, "******", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.value << " width " << c.width << " decimals " << c.decimals);
    Formatted f = Format(c.value, c.width, c.decimals);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.text, c.expected);
    EXPECT_EQ(f.terminated, c.status == 0);
  }
}

// Wherever the layout leaves at least two integer positions, the text is
// exactly what "%*.*f" writes, or asterisks when that would be wider.
TEST(CvtDoubleToAscii, MatchesPrintfWhereverItFits) {
  const uint64_t seed = 4242;
  std::mt19937_64 random(seed);
  for (int i = 0; i < 100000; ++i) {
    int width = 2 + static_cast<int>(random() % 24);
    int decimals = static_cast<int>(random() % 18) - 2;
    int d = decimals <= 0 ? 0 : std::min({decimals, 15, width - 1});
    if ((d > 0 ? width - d - 1 : width) < 2) continue;
    double magnitude = std::pow(10.0, static_cast<double>(random() % 24) - 6);
    double value = (static_cast<double>(random() % 2000001) - 1000000.0) / 1000000.0 * magnitude;
    if (i % 7 == 0) value = std::ldexp(std::round(value * 64), -6);  // exact ties
    char expected[400];
    std::snprintf(expected, sizeof expected, "%*.*f", width, d, value);
    Formatted f = Format(value, static_cast<int16_t>(width), static_cast<int16_t>(decimals));
    SCOPED_TRACE(testing::Message() << "seed " << seed << " case " << i << " value " << value
                                    << " width " << width << " decimals " << decimals);
    if (static_cast<int>(std::strlen(expected)) <= width) {
      ASSERT_EQ(f.status, 0);
      ASSERT_EQ(f.text, expected);
    } else {
      ASSERT_EQ(f.status, CVT_ERR_OVERFLOW);
      ASSERT_EQ(f.text, std::string(width, '*'));
    }
  }
}

TEST(CvtDoubleToAscii, StaysInsideTheBufferForExtremeWidths) {
  // A width above 128 writes 128 characters and the terminator.
  Formatted wide = Format(3.5, 300, 2);
  EXPECT_EQ(wide.status, 0);
  EXPECT_EQ(wide.text, std::string(124, ' ') + "3.50");
  Formatted widest = Format(-3.5, INT16_MIN, 1);
  EXPECT_EQ(widest.text, std::string(124, ' ') + "-3.5");
  // A width of 0 has room for nothing but an empty text.
  Formatted empty = Format(0.25, 0, 0);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(Format(5.0, 0, 3).status, CVT_ERR_OVERFLOW);
  EXPECT_EQ(Format(-0.25, 0, 0).status, CVT_ERR_OVERFLOW);
  // One position and decimals: the point takes it, so every digit
  // overflows and a value that rounds to 0 shows the point alone.  A minus
  // sign has no room, even for a value that rounds to 0.
  struct Case {
    double value;
    int16_t status;
    const char* text;
  } narrow[] = {
      {0.25, 0, "."},
      {0.0, 0, "."},
      {0.5, 0, "."},  // ties to even
      {0.75, CVT_ERR_OVERFLOW, "*"},
      {7.25, CVT_ERR_OVERFLOW, "*"},
      {12.0, CVT_ERR_OVERFLOW, "*"},
      {-0.25, CVT_ERR_OVERFLOW, "*"},
      {-0.0, CVT_ERR_OVERFLOW, "*"},
  };
  // Without decimals the one position is a digit, which a sign cannot share.
  EXPECT_EQ(Format(0.25, 1, 0).text, "0");
  EXPECT_EQ(Format(7.25, 1, 0).text, "7");
  EXPECT_EQ(Format(-0.25, 1, 0).status, CVT_ERR_OVERFLOW);
  EXPECT_EQ(Format(-0.0, 1, 0).status, CVT_ERR_OVERFLOW);
  EXPECT_EQ(Format(-0.25, 2, 0).text, "-0");
  for (const Case& c : narrow) {
    for (int16_t decimals : {1, 2, 15, 300}) {
      Formatted f = Format(c.value, 1, decimals);
      EXPECT_EQ(f.status, c.status) << c.value << " decimals " << decimals;
      EXPECT_EQ(f.text, c.text) << c.value << " decimals " << decimals;
      EXPECT_EQ(f.terminated, c.status == 0);
    }
  }
}

double Read(const std::string& text, int16_t length) {
  // An exact-size copy without terminator: reading past `length` is a fault.
  std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
  std::memcpy(bytes.get(), text.data(), text.size());
  return CvtAsciiToDouble(bytes.get(), length);
}

TEST(CvtAsciiToDouble, ReadsFieldTextLikeTheCConversion) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"    3.25", 3.25},    {"        ", 0.0},  {"1.5E3   ", 1500.0},
      {"  -12.50", -12.5},   {"+7", 7.0},        {"\t\n 42", 42.0},
      {".5", 0.5},           {"5.", 5.0},        {"1e", 1.0},
      {"1e+", 1.0},          {"2.5e-2x", 0.025}, {"12 34", 12.0},
      {"1,5", 1.0},  // the point is always '.', whatever the locale
      {"abc", 0.0},          {"-", 0.0},         {"--5", 0.0},
      {"+-5", 0.0},          {".", 0.0},         {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL}, {"1e-400", 0.0},    {"0.000000000000000000000000000000001e-300", 0.0},
      {"4e-320", 4e-320},    {"inf", HUGE_VAL},  {"  -Infinity", -HUGE_VAL},
      {"INF", HUGE_VAL},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    SCOPED_TRACE(text);
    double got = Read(text, static_cast<int16_t>(text.size()));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(got, std::strtod(text.c_str(), nullptr));
  }
  // Field text is decimal only: hexadecimal reads as its leading zero.
  EXPECT_EQ(Read("0x10", 4), 0.0);
  EXPECT_EQ(Read("0X1p4", 5), 0.0);
  EXPECT_TRUE(std::signbit(Read("-0", 2)));
  EXPECT_TRUE(std::isnan(Read(" nan", 4)));
  EXPECT_TRUE(std::isnan(Read("-NaN(123)", 9)));
}

TEST(CvtAsciiToDouble, ReadsAtMostLengthAndAtMostFortyNineCharacters) {
  std::string digits(60, '1');
  EXPECT_EQ(Read(digits, 60), std::strtod(digits.substr(0, 49).c_str(), nullptr));
  EXPECT_EQ(Read(digits, 49), Read(digits, 60));
  EXPECT_EQ(Read("12345", 3), 123.0);
  EXPECT_EQ(Read("12345", 0), 0.0);
  EXPECT_EQ(Read("12345", -4), 0.0);
  EXPECT_EQ(Read(std::string("12\0"
                             "34",
                             5),
                 5),
            12.0);  // a NUL ends the text
}

TEST(CvtAsciiToDouble, AgreesWithTheCConversionOnRandomText) {
  const uint64_t seed = 777;
  std::mt19937_64 random(seed);
  const char alphabet[] = "0123456789012345678901234567890123456789..eE+- ";
  for (int i = 0; i < 100000; ++i) {
    std::string text(1 + random() % 30, ' ');
    for (char& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
    double expected = std::strtod(text.c_str(), nullptr);
    double got = Read(text, static_cast<int16_t>(text.size()));
    ASSERT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected)))
        << "seed " << seed << " case " << i << " text '" << text << "'";
    ASSERT_EQ(std::signbit(got), std::signbit(expected)) << text;
  }
}

// The text numeric fields hold (blanks, a sign, up to 20 digits around one
// point), read bit for bit as the C conversion reads it, on both sides of
// the 15 digits a double holds exactly.
TEST(CvtAsciiToDouble, AgreesWithTheCConversionOnFieldText) {
  std::mt19937_64 random(1515);
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 20);
    const int point = static_cast<int>(random() % (digits + 2)) - 1;  // -1: none
    std::string text(random() % 4, ' ');
    if (random() % 3 == 0) text += '-';
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + (random() % 4 == 0 ? 0 : random() % 10));
    }
    if (point == digits) text += '.';
    text += std::string(random() % 3, ' ');
    const double expected = std::strtod(text.c_str(), nullptr);
    const double got = Read(text, static_cast<int16_t>(text.size()));
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "case " << i << " text '" << text << "'";
  }
}

// Field text always uses '.', whatever LC_NUMERIC the client has set.
TEST(NumberConversions, IgnoreTheProcessLocale) {
  testing_support::TempDir dir;
  std::string command = "localedef -i de_DE -f UTF-8 '" + dir.File("de") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot build a comma locale here";
  setenv("LOCPATH", dir.path().c_str(), 1);
  if (std::setlocale(LC_NUMERIC, "de") == nullptr) GTEST_SKIP() << "comma locale not usable";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");  // the C library now writes a comma

  EXPECT_EQ(Read("  1.5", 5), 1.5);
  EXPECT_EQ(Read("  1,5", 5), 1.0);
  EXPECT_EQ(Format(-1.5, 6, 2).text, " -1.50");
  char fixed[tblkit::kFixedBufferSize];
  tblkit::FormatFixed(2.25, 3, fixed);
  EXPECT_STREQ(fixed, "2.250");

  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}

std::string Digits(int32_t value, int16_t width) {
  std::string out(std::abs(static_cast<int>(width)) + 4, kGuard);
  EXPECT_EQ(tblkit::CvtIntToDigits(value, &out[0], width), &out[0]);
  EXPECT_EQ(out.substr(out.size() - 4), std::string(4, kGuard)) << "wrote past |width|";
  return out.substr(0, out.size() - 4);
}

TEST(CvtIntToDigits, WritesExactlyWidthPositions) {
  struct Case {
    int32_t value;
    int16_t width;
    const char* expected;
  };
  const Case cases[] = {
      {3, 2, " 3"},
      {3, -2, "03"},
      {-5, 3, " -5"},
      {123, 2, "**"},
      {-12, 2, "**"},
      {0, 3, "  0"},
      {0, -3, "000"},
      {-5, -3, "***"},
      {-5, 2, "-5"},
      {12, 2, "12"},
      {100, 5, "  100"},
      {7, 1, "7"},
      {-1, 1, "*"},
      {0, 0, ""},
      {2026, -4, "2026"},
      {-2147483647 - 1, 11, "-2147483648"},
      {2147483647, 9, "*********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " width " << c.width);
    EXPECT_EQ(Digits(c.value, c.width), c.expected);
  }
}

}  // namespace
