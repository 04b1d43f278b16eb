// Stored dates to day numbers, and the calendar arithmetic behind them.
#include <climits>
#include <cstdint>

#include "convert/convert.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

// Days before each month in a common year; the last entry is the year's length.
constexpr int16_t kDaysBeforeMonth[13] = {0,   31,  59,  90,  120, 151, 181,
                                          212, 243, 273, 304, 334, 365};

// Day number of 31 December of year 0 as the count of CvtDaysBeforeYear
// plus the day of the year sees it: 1 January of year 1 is 1721425 + 0 + 1.
constexpr int32_t kDayNumberOffset = 1721425;

constexpr int kMaxDigitsCopy = 127;

bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t FloorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace

int32_t CvtDigitsToInt(const char* text, int count) {
  if (count > kMaxDigitsCopy) count = kMaxDigitsCopy;
  int i = 0;
  while (i < count && text[i] != '\0' && CvtIsSpace(text[i])) ++i;
  bool negative = false;
  if (i < count && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t magnitude = 0;
  for (; i < count && CvtIsDigit(text[i]); ++i) {
    if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (text[i] - '0');
  }
  if (negative) {
    magnitude = -magnitude;
    return magnitude < INT32_MIN ? INT32_MIN : static_cast<int32_t>(magnitude);
  }
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

int16_t CvtDayOfYear(int16_t year, int16_t month, int16_t day) {
  if (year < 0 || month < 1 || month > 12 || day < 1) return -1;
  bool leap = IsLeap(year);
  int length = kDaysBeforeMonth[month] - kDaysBeforeMonth[month - 1];
  if (leap && month == 2) ++length;
  if (day > length) return -1;
  int doy = kDaysBeforeMonth[month - 1] + day;
  if (leap && month > 2) ++doy;
  return static_cast<int16_t>(doy);
}

// Floor division keeps the count exact for year 0 (a leap year of 366 days
// before year 1); truncating division would make 31 December of year 0 and
// 1 January of year 1 the same day.  For years from 1 on both agree.
int32_t CvtDaysBeforeYear(int16_t year) {
  int32_t y = static_cast<int32_t>(year) - 1;
  return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

void CvtDateArgument(const char* date, char* out) {
  int i = 0;
  for (; i < kStoredDateLength && date[i] != '\0'; ++i) out[i] = date[i];
  for (; i < kStoredDateLength; ++i) out[i] = ' ';
}

int16_t CvtStoredDateToDayNumber(const char* date, double* dayNumber) {
  int32_t year = CvtDigitsToInt(date, 4);
  if (year == 0) {
    bool blank = true;
    for (int i = 0; i < kStoredDateLength && blank; ++i) blank = date[i] == ' ';
    if (blank) {
      *dayNumber = kBlankDayNumber;
      return CVT_ERR_BLANK_DATE;
    }
  }
  // Four characters and two characters always fit in 16 bits.
  int32_t month = CvtDigitsToInt(date + 4, 2);
  int32_t day = CvtDigitsToInt(date + 6, 2);
  int16_t doy = CvtDayOfYear(static_cast<int16_t>(year), static_cast<int16_t>(month),
                             static_cast<int16_t>(day));
  if (doy < 1) return CVT_ERR_BAD_DATE;
  *dayNumber =
      static_cast<double>(CvtDaysBeforeYear(static_cast<int16_t>(year)) + doy + kDayNumberOffset);
  return DBF_OK;
}

}  // namespace tblkit

// Reads the characters CCYYMMDD up to a NUL (a shorter text reads as if
// blanks followed it).  The day number is written only for status 0 and
// for the blank date.
extern "C" int16_t CvtDateToIndex(const char* date, double* dayNumber) {
  using namespace tblkit;
  char stored[kStoredDateLength];
  CvtDateArgument(date, stored);
  return CvtStoredDateToDayNumber(stored, dayNumber);
}
