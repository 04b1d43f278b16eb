// Stored dates to day numbers, checked against an independent civil-date
// count, and the digit reader they are built on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "convert/convert.h"
#include "tblkit32.h"

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, by the era/day-of-era
// method (independent of the library's cumulative month table).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr int64_t kJulianDayOfUnixEpoch = 2440588;

std::string Stored(int year, int month, int day) {
  char text[40];  // room for any int, so optimized builds see no truncation
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

// The 8 characters in an exact-size block without terminator.
int16_t ToIndex(const std::string& date, double* day) {
  std::unique_ptr<char[]> bytes(new char[8]);
  for (int i = 0; i < 8; ++i) bytes[i] = date[i];
  return CvtDateToIndex(bytes.get(), day);
}

TEST(CvtDateToIndex, GivesJulianDayNumbersAndStatuses) {
  struct Case {
    const char* date;
    int16_t status;
    double day;
  };
  const Case cases[] = {
      {"20000101", 0, 2451545.0},
      {"19991231", 0, 2451544.0},
      {"20000229", 0, 2451604.0},
      {"00010101", 0, 1721426.0},
      {"99991231", 0, 5373484.0},
      {"19000229", CVT_ERR_BAD_DATE, 0},  // 1900 is no leap year
      {"19991301", CVT_ERR_BAD_DATE, 0},
      {"19990001", CVT_ERR_BAD_DATE, 0},
      {"19990100", CVT_ERR_BAD_DATE, 0},
      {"19990431", CVT_ERR_BAD_DATE, 0},
      {"-9990101", CVT_ERR_BAD_DATE, 0},  // negative year
      {"        ", CVT_ERR_BLANK_DATE, 1.0E+100},
      {"    0101", 0, 1721060.0},  // blank century and year read as year 0
      {"1999 315", 0, 2451253.0},  // a part padded with a blank reads as its digits
      {"19990315", 0, 2451253.0},
      {"19993x15", 0, 2451253.0},  // a part ending in a non-digit reads as its digits
      {"1999ab15", CVT_ERR_BAD_DATE, 0},
      {"1999  15", CVT_ERR_BAD_DATE, 0},
      {"1999\0\0\0\0", CVT_ERR_BAD_DATE, 0},
  };
  for (const Case& c : cases) {
    std::string date(c.date, 8);
    SCOPED_TRACE(date);
    double day = -7.0;
    EXPECT_EQ(ToIndex(date, &day), c.status);
    EXPECT_EQ(day, c.status == CVT_ERR_BAD_DATE ? -7.0 : c.day);  // untouched on failure
  }
}

// A text shorter than 8 characters, in a block of exactly its size and
// terminator (a read past it is a fault under AddressSanitizer), reads as if
// blanks followed it: the empty text is the blank date.
TEST(CvtDateToIndex, ReadsAShorterTextAsIfBlanksFollowedIt) {
  struct Case {
    const char* date;
    int16_t status;
    double day;
  } cases[] = {
      {"", CVT_ERR_BLANK_DATE, 1.0E+100}, {"    ", CVT_ERR_BLANK_DATE, 1.0E+100},
      {"2024", CVT_ERR_BAD_DATE, -7.0},   {"202401", CVT_ERR_BAD_DATE, -7.0},
      {"2024011", 0, 2460311.0},  // the day "1 " reads as its digit
  };
  for (const Case& c : cases) {
    const size_t size = std::strlen(c.date) + 1;
    std::unique_ptr<char[]> date(new char[size]);
    std::memcpy(date.get(), c.date, size);
    double day = -7.0;
    EXPECT_EQ(CvtDateToIndex(date.get(), &day), c.status) << c.date;
    EXPECT_EQ(day, c.day) << c.date;
  }
  // The 8 bytes of a record's date field are read as they stand, so index
  // keys made from them do not change: NULs there are no blanks.
  double day = -7.0;
  EXPECT_EQ(tblkit::CvtStoredDateToDayNumber("    \0\0\0\0", &day), CVT_ERR_BAD_DATE);
  EXPECT_EQ(CvtDateToIndex("    \0\0\0\0", &day), CVT_ERR_BLANK_DATE);
}

// Year 0 is a leap year of 366 days directly before year 1, so its days
// neither overlap year 1 nor leave a gap.
TEST(CvtDateToIndex, CountsYearZeroAsTheLeapYearBeforeYearOne) {
  double day = 0;
  ASSERT_EQ(ToIndex("00000101", &day), 0);
  EXPECT_EQ(day, 1721060.0);
  ASSERT_EQ(ToIndex("00000229", &day), 0);
  EXPECT_EQ(day, 1721119.0);
  ASSERT_EQ(ToIndex("00001231", &day), 0);
  EXPECT_EQ(day, 1721425.0);
  EXPECT_EQ(tblkit::CvtDaysBeforeYear(0), -366);
  EXPECT_EQ(tblkit::CvtDaysBeforeYear(1), 0);
  EXPECT_EQ(tblkit::CvtDaysBeforeYear(2001), 730485);
}

// Every day from 1 January 0001 to 31 December 9999 in order: each valid
// date gets the day number of the independent count, and every day after
// the month's last is refused.
TEST(CvtDateToIndex, AgreesWithIndependentCountOnEveryDayOfYearsOneTo9999) {
  static const int kMonthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t checked = 0;
  for (int year = 1; year <= 9999; ++year) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    EXPECT_EQ(tblkit::CvtDaysBeforeYear(static_cast<int16_t>(year)),
              DaysFromCivil(year, 1, 1) - DaysFromCivil(1, 1, 1));
    for (int month = 1; month <= 12; ++month) {
      int length = kMonthLength[month - 1] + (leap && month == 2 ? 1 : 0);
      for (int day = 1; day <= length + 1; ++day) {
        std::string date = Stored(year, month, day);
        double number = 0;
        int16_t status = ToIndex(date, &number);
        if (day > length) {
          ASSERT_EQ(status, CVT_ERR_BAD_DATE) << date;
          continue;
        }
        ASSERT_EQ(status, 0) << date;
        ASSERT_EQ(number,
                  static_cast<double>(DaysFromCivil(year, month, day) + kJulianDayOfUnixEpoch))
            << date;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, DaysFromCivil(10000, 1, 1) - DaysFromCivil(1, 1, 1));
}

TEST(CvtDigitsToInt, ReadsLeadingDecimalInteger) {
  struct Case {
    const char* text;
    int count;
    int32_t expected;
  };
  const Case cases[] = {
      {"1999", 4, 1999},
      {"19991231", 4, 1999},
      {" 315", 4, 315},
      {"\t-12", 4, -12},
      {"+7", 2, 7},
      {"3x15", 4, 3},
      {"ab", 2, 0},
      {"  ", 2, 0},
      {"-", 1, 0},
      {"12", 0, 0},
      {"12", -3, 0},
      {"1\0"
       "9",
       3, 1},
      {"99999999999", 11, 2147483647},
      {"-99999999999", 12, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tblkit::CvtDigitsToInt(c.text, c.count), c.expected);
  }
  // At most 127 characters are read.
  std::string long_number(126, ' ');
  long_number += "45";
  EXPECT_EQ(tblkit::CvtDigitsToInt(long_number.c_str(), 200), 4);
}

TEST(CvtDayOfYear, RefusesImpossibleDates) {
  EXPECT_EQ(tblkit::CvtDayOfYear(2000, 12, 31), 366);
  EXPECT_EQ(tblkit::CvtDayOfYear(1999, 12, 31), 365);
  EXPECT_EQ(tblkit::CvtDayOfYear(2000, 3, 1), 61);
  EXPECT_EQ(tblkit::CvtDayOfYear(0, 2, 29), 60);
  EXPECT_EQ(tblkit::CvtDayOfYear(-1, 1, 1), -1);
  EXPECT_EQ(tblkit::CvtDayOfYear(2001, 2, 29), -1);
  EXPECT_EQ(tblkit::CvtDayOfYear(2001, 0, 1), -1);
  EXPECT_EQ(tblkit::CvtDayOfYear(2001, 13, 1), -1);
  EXPECT_EQ(tblkit::CvtDayOfYear(2001, 1, 0), -1);
  EXPECT_EQ(tblkit::CvtDayOfYear(2001, 1, -5), -1);
}

}  // namespace
