// FormatFixed must give the C library's "%.*f" text digit for digit: stored
// numeric fields and index keys written by different parts of the library
// have to agree.
#include "convert/fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string Printf(double value, int decimals) {
  char buffer[tblkit::kFixedBufferSize];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string Fixed(double value, int decimals) {
  char buffer[tblkit::kFixedBufferSize];
  int length = tblkit::FormatFixed(value, decimals, buffer);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer));
  return buffer;
}

TEST(FormatFixed, AgreesWithPrintfOnHalfwayAndSpecialValues) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      // Exact binary ties round to even, as "%f" does.
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {-2.5, 0, "-2"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {1.0625, 3, "1.062"},
      // Decimal "ties" that are not exact in binary go the way their value lies.
      {2.675, 2, "2.67"},
      {1.005, 2, "1.00"},
      {0.045, 2, "0.04"},
      {1.115, 2, "1.11"},
      // Negative zero and values that round to it keep the sign.
      {-0.0, 2, "-0.00"},
      {-0.001, 2, "-0.00"},
      {-0.4, 0, "-0"},
      // Large values are written with all their exact digits.
      {1e22, 0, "10000000000000000000000"},
      {1e23, 1, "99999999999999991611392.0"},
      {9007199254740993.0, 0, "9007199254740992"},
      {std::numeric_limits<double>::max(), 15, nullptr},
      {std::numeric_limits<double>::denorm_min(), 15, "0.000000000000000"},
      {HUGE_VAL, 2, "inf"},
      {-HUGE_VAL, 2, "-inf"},
      {std::nan(""), 2, "nan"},
      {-std::nan(""), 2, "-nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " with " << c.decimals);
    if (c.expected != nullptr) {
      EXPECT_EQ(Printf(c.value, c.decimals), c.expected);
    }
    EXPECT_EQ(Fixed(c.value, c.decimals), Printf(c.value, c.decimals));
  }
}

TEST(FormatFixed, AgreesWithPrintfOnRandomValues) {
  const uint64_t seed = 20261222;
  std::mt19937_64 random(seed);
  for (int i = 0; i < 200000; ++i) {
    double value;
    switch (i % 3) {
      case 0: {  // any finite bit pattern
        uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        break;
      }
      case 1:  // dyadic fractions: many exact ties
        value = std::ldexp(static_cast<double>(static_cast<int64_t>(random() >> 20) - (1LL << 43)),
                           -static_cast<int>(random() % 50));
        break;
      default:  // decimal-looking field values
        value = static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000) /
                std::pow(10.0, static_cast<double>(random() % 8));
        break;
    }
    int decimals = static_cast<int>(random() % 16);
    ASSERT_EQ(Fixed(value, decimals), Printf(value, decimals))
        << "seed " << seed << " case " << i << " value " << value << " decimals " << decimals;
  }
}

TEST(FormatFixed, LimitsDecimalsToZeroThroughFifteen) {
  EXPECT_EQ(Fixed(1.25, -3), "1");
  EXPECT_EQ(Fixed(0.1, 40), Printf(0.1, 15));
}

}  // namespace
