// Stored dates through display pictures and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tblkit32.h"

namespace {

constexpr char kGuard = '\x7f';

// Formats with an output buffer of exactly the size the call may use (the
// picture's length plus a terminator, the length cut at 129), followed by
// guard bytes.
std::string ToChar(const std::string& date, const std::string& picture) {
  size_t room = (picture.size() < 129 ? picture.size() : 129) + 1;
  std::vector<char> out(room + 8, kGuard);
  EXPECT_EQ(CvtDateToChar(date.data(), picture.c_str(), out.data()), out.data());
  for (size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "wrote past the output";
  EXPECT_NE(std::memchr(out.data(), '\0', room), nullptr);
  return out.data();
}

// Reads `text` from an exact-size copy, so a read past its terminator is
// caught by the sanitizers, into an output of exactly 9 bytes.
std::string ToDate(const std::string& text, const std::string& picture) {
  std::unique_ptr<char[]> in(new char[text.size() + 1]);
  std::memcpy(in.get(), text.c_str(), text.size() + 1);
  std::vector<char> out(9 + 8, kGuard);
  EXPECT_EQ(CvtCharToDate(in.get(), picture.c_str(), out.data()), out.data());
  for (size_t i = 9; i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "wrote past the output";
  EXPECT_EQ(out[8], '\0');
  return std::string(out.data(), 8);
}

TEST(CvtMonthNames, HoldsThirteenSlotsOfNineCharacters) {
  const std::string names = tblkit::CvtMonthNames;
  ASSERT_EQ(names.size(), 117u);
  const char* expected[] = {"         ", "January  ", "February ", "March    ", "April    ",
                            "May      ", "June     ", "July     ", "August   ", "September",
                            "October  ", "November ", "December "};
  for (int month = 0; month < 13; ++month) EXPECT_EQ(names.substr(month * 9, 9), expected[month]);
}

TEST(CvtDateToChar, FillsPicturesAndMonthNames) {
  struct Case {
    const char* date;
    const char* picture;
    const char* expected;
  };
  const Case cases[] = {
      {"19990315", "MM/DD/YY", "03/15/99"},
      {"19990315", "DD.MM.CCYY", "15.03.1999"},
      {"19990315", "DD MMM CCYY", "15 Mar 1999"},
      {"19990315", "MMMMMMMMM DD, CCYY", "March 15, 1999"},  // the name's blanks squeezed
      {"19990315", "CCYYMMDD", "19990315"},
      {"        ", "MM/DD/YY", " / / "},
      {"19990315", "YYYY", "99YY"},          // a run gets two digits; later letters stay
      {"19990315", "M/D/Y", "0/1/9"},        // a one-letter run gets the tens digit only
      {"19990315", "MM-MM", "03-MM"},        // later runs of a letter stay literal
      {"19990315", "dd/mm/yy", "dd/mm/yy"},  // lower case is literal
      {"19990315", "DD  MM", "15 03"},
      {"19991215", "MMMM CCYY", "Dece 1999"},
      {"19990915", "MMMMMMMMMMMM!", "September !"},  // a run beyond 9 is blank-filled
      {"19990215", "DD MMMMMMMMM", "15 February "},
      {"19990015", "DD MMM", "15 "},     // month 0: the blank slot
      {"19991315", "DD MMM", "15 Dec"},  // above 12: December
      {"1999-515", "DD MMM", "15 Jan"},  // negative: January
      {"19990515", "", ""},
      {"19990515", "no letters", "no letters"},
      {"19990515", "   ", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date << " through " << c.picture);
    EXPECT_EQ(ToChar(c.date, c.picture), c.expected);
  }
}

// A date shorter than 8 characters, in a block of exactly its size and
// terminator (a read past it is a fault under AddressSanitizer), formats as
// if blanks followed it.
TEST(CvtDateToChar, ReadsAShorterDateAsIfBlanksFollowedIt) {
  struct Case {
    const char* date;
    const char* picture;
    const char* expected;
  } cases[] = {
      {"1999", "MM/DD/CCYY", " / /1999"},
      {"", "MM/DD/YY", " / / "},
      {"199903", "DD MMM CCYY", " Mar 1999"},
      {"1999031", "CCYYMMDD", "1999031 "},
      {"19", "CCYY", "19 "},
  };
  for (const Case& c : cases) {
    const size_t size = std::strlen(c.date) + 1;
    std::unique_ptr<char[]> date(new char[size]);
    std::memcpy(date.get(), c.date, size);
    char out[130];
    EXPECT_STREQ(CvtDateToChar(date.get(), c.picture, out), c.expected) << c.date;
  }
}

TEST(CvtDateToChar, CutsPicturesLongerThan129Characters) {
  std::string picture = std::string(127, '-') + "DDMMYY";  // 133 characters
  std::string out = ToChar("19990315", picture);
  EXPECT_EQ(out, std::string(127, '-') + "15");
  std::string names = std::string(120, 'x') + std::string(40, 'M');
  EXPECT_EQ(ToChar("19990315", names), std::string(120, 'x') + "March ");
  std::string huge(5000, 'D');
  EXPECT_EQ(ToChar("19990315", huge), "15" + std::string(127, 'D'));
}

TEST(CvtDateToChar, TakesAnyBytesAsDateCharacters) {
  // A NUL in the date ends it: the positions from it on read as blanks.
  // Letters in the date are written as they are.
  EXPECT_EQ(ToChar(std::string("19\0"
                               "90315",
                               8),
                   "CCYY/MM/DD"),
            "19 / / ");
  EXPECT_EQ(ToChar("DDMMYYCC", "CCYYMMDD"), "DDMMYYCC");
  EXPECT_EQ(ToChar("YYYYYYYY", "CC YY MM DD"), "YY YY YY YY");
}

TEST(CvtCharToDate, ReadsTextLaidOutLikeThePicture) {
  struct Case {
    const char* text;
    const char* picture;
    const char* expected;
  };
  const Case cases[] = {
      {"03/15/99", "MM/DD/YY", "19990315"},
      {"15 MAR 2001", "DD MMM CCYY", "20010315"},
      {"15 mar 2001", "DD MMM CCYY", "20010315"},
      {"15 Feb 2001", "DD MMM CCYY", "20010215"},
      {"15 Dec 2001", "DD MMM CCYY", "20011215"},
      {"15 Ma  2001", "DD MMM CCYY", "20010315"},  // two letters: March comes first
      {"15 J   2001", "DD MMM CCYY", "20010115"},
      {"15 Xyz 2001", "DD MMM CCYY", "20010015"},  // unmatched: month left blank, then 0
      {"15     2001", "DD MMM CCYY", "20010015"},
      {"12/31", "MM/DD", "19011231"},  // century and year defaulted
      {"  /  /  ", "MM/DD/YY", "        "},
      {"", "MM/DD/YY", "        "},
      {" 3/ 5/99", "MM/DD/YY", "19990305"},
      {"31.12.2026", "DD.MM.CCYY", "20261231"},
      {"2026", "CCYY", "20260101"},
      {"1234", "YYYY", "19120101"},          // later occurrences are ignored
      {"abcdefgh", "CCYYMMDD", "abcdefgh"},  // no validity check
      {"xx", "nothing", "        "},         // no letter read: the blank date
      {"12/31/99", "MM/DD", "19011231"},     // text beyond the picture is not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " through " << c.picture);
    EXPECT_EQ(ToDate(c.text, c.picture), c.expected);
  }
}

TEST(CvtCharToDate, TreatsPicturePositionsPastTheTextAsBlanks) {
  EXPECT_EQ(ToDate("12/31", "MM/DD/CCYY"), "00001231");
  EXPECT_EQ(ToDate("15 Ma", "DD MMM CCYY"), "00000315");
  EXPECT_EQ(ToDate("15 M", "DD MMMMMMMMM"), "19010315");  // "M" begins March first
  EXPECT_EQ(ToDate("1", std::string(400, 'D')), "19010110");
}

// Random dates of years 1 to 9999 survive the way through each picture and
// back, and their day numbers agree with an independent count.
TEST(DatePictures, RoundTripRandomDatesOfYearsOneTo9999) {
  auto daysFromCivil = [](int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
  };
  static const int kMonthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const char* pictures[] = {"CCYYMMDD", "MM/DD/CCYY", "DD.MM.CCYY", "DD MMM CCYY", "CCYY-MMM-DD"};
  const uint64_t seed = 19990315;
  std::mt19937_64 random(seed);
  for (int i = 0; i < 50000; ++i) {
    int year = 1 + static_cast<int>(random() % 9999);
    int month = 1 + static_cast<int>(random() % 12);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int length = kMonthLength[month - 1] + (leap && month == 2 ? 1 : 0);
    int day = 1 + static_cast<int>(random() % length);
    char stored[32];
    std::snprintf(stored, sizeof stored, "%04d%02d%02d", year, month, day);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " case " << i << " date " << stored);

    double number = 0;
    ASSERT_EQ(CvtDateToIndex(stored, &number), 0);
    ASSERT_EQ(number, static_cast<double>(daysFromCivil(year, month, day) + 2440588));
    for (const char* picture : pictures) {
      std::string shown = ToChar(stored, picture);
      ASSERT_EQ(ToDate(shown, picture), stored) << picture << " showed " << shown;
    }
  }
}

}  // namespace
