// Stored dates to display text through a picture, and display text back.
//
// A picture is text in which the upper-case letters C, Y, M and D stand for
// the century, year, month and day digits of the stored form CCYYMMDD; every
// other character is literal.  A run of three or more M stands for the
// month's name.  Only the first kMaxPictureLength characters of a picture
// are used, so no output is ever longer than that plus its terminator.
#include <cstring>

#include "convert/convert.h"
#include "tblkit32.h"

namespace tblkit {

const char CvtMonthNames[kMonthNameSlots * kMonthNameWidth + 1] =
    "         "
    "January  "
    "February "
    "March    "
    "April    "
    "May      "
    "June     "
    "July     "
    "August   "
    "September"
    "October  "
    "November "
    "December ";
static_assert(sizeof CvtMonthNames == 118, "13 slots of 9 characters and a terminator");

namespace {

// The order of the stored form; each letter names two positions.
constexpr char kTemplate[] = "CCYYMMDD";
constexpr int kMinMonthNameRun = 3;
// Reading a month name back compares at most this many letters.
constexpr int kMonthNameMatch = 3;

// Copies at most kMaxPictureLength characters of `picture` into `out`
// (kMaxPictureLength + 1 bytes) and terminates it; returns the length.
int CopyPicture(const char* picture, char* out) {
  int length = 0;
  while (length < kMaxPictureLength && picture[length] != '\0') {
    out[length] = picture[length];
    ++length;
  }
  out[length] = '\0';
  return length;
}

// Which of the letters C, Y, M, D `c` is (0-3), or -1 for a literal.
int LetterIndex(char c) {
  switch (c) {
    case 'C':
      return 0;
    case 'Y':
      return 1;
    case 'M':
      return 2;
    case 'D':
      return 3;
    default:
      return -1;
  }
}

}  // namespace

// Letters are looked for among the positions not yet filled, so a date
// character that happens to be a letter is never taken for part of the
// picture.
void CvtFillPicture(const char* date, char* picture) {
  int length = static_cast<int>(strnlen(picture, kMaxPictureLength));
  bool filled[kMaxPictureLength] = {};
  auto find = [&](char letter) {
    for (int p = 0; p < length; ++p) {
      if (!filled[p] && picture[p] == letter) return p;
    }
    return -1;
  };
  int i = 0;
  while (i < kStoredDateLength) {
    char letter = kTemplate[i];
    int p = find(letter);
    if (p >= 0) {
      picture[p] = date[i];
      filled[p] = true;
      // The second digit of the letter goes only into a second letter of
      // the same run.
      while (i + 1 < kStoredDateLength && kTemplate[i + 1] == letter) {
        ++i;
        ++p;
        if (p < length && !filled[p] && picture[p] == letter) {
          picture[p] = date[i];
          filled[p] = true;
        }
      }
    }
    ++i;
  }
}

void CvtSqueezeBlanks(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (in[0] == ' ' && in[1] == ' ') continue;
    *out++ = *in;
  }
  *out = '\0';
}

}  // namespace tblkit

// Writes the 8 characters of `date` (fewer when a NUL comes first, read as
// if blanks followed) through `picture` into `output`: at most the
// picture's length (cut at 129) plus a terminator.  Returns `output`.
extern "C" char* CvtDateToChar(const char* text, const char* picture, char* output) {
  using namespace tblkit;
  char date[kStoredDateLength];
  CvtDateArgument(text, date);
  char original[kMaxPictureLength + 1];
  int length = CopyPicture(picture, original);
  char work[kMaxPictureLength + 1];
  std::memcpy(work, original, length + 1);

  CvtFillPicture(date, work);

  // The name replaces the digits the first M run received.
  if (const char* first = std::strchr(original, 'M')) {
    int start = static_cast<int>(first - original);
    int run = 0;
    while (original[start + run] == 'M') ++run;
    if (run >= kMinMonthNameRun) {
      int month = CvtDigitsToInt(date + 4, 2);
      if (month < 0) month = 1;
      if (month > 12) month = 12;
      const char* name = CvtMonthNames + month * kMonthNameWidth;
      for (int j = 0; j < run; ++j) work[start + j] = j < kMonthNameWidth ? name[j] : ' ';
    }
  }

  CvtSqueezeBlanks(work);
  std::memcpy(output, work, std::strlen(work) + 1);
  return output;
}

// Reads `text`, laid out exactly like `picture`, into the stored form: 8
// characters and a terminator in `output`.  Positions of the picture past
// the end of the text read as blanks.  Returns `output`.
extern "C" char* CvtCharToDate(const char* text, const char* picture, char* output) {
  using namespace tblkit;
  char pic[kMaxPictureLength + 1];
  int length = CopyPicture(picture, pic);
  int textLength = static_cast<int>(strnlen(text, length));

  char out[kStoredDateLength];
  std::memset(out, ' ', sizeof out);
  // Each letter's counter starts just before its two positions.
  static const int kFirstPosition[4] = {0, 2, 4, 6};
  int counter[4] = {-1, 1, 3, 5};
  int occurrences[4] = {0, 0, 0, 0};
  int firstM = -1;
  for (int i = 0; i < length; ++i) {
    int letter = LetterIndex(pic[i]);
    if (letter < 0) continue;
    ++occurrences[letter];
    if (letter == 2 && firstM < 0) firstM = i;
    int position = ++counter[letter];
    if (position < kFirstPosition[letter] + 2) out[position] = i < textLength ? text[i] : ' ';
  }

  bool blank = true;
  for (char c : out) blank = blank && c == ' ';
  if (!blank) {
    static const char kDefaults[] = "19010101";
    for (int letter = 0; letter < 4; ++letter) {
      if (occurrences[letter] == 0) {
        out[kFirstPosition[letter]] = kDefaults[kFirstPosition[letter]];
        out[kFirstPosition[letter] + 1] = kDefaults[kFirstPosition[letter] + 1];
      }
    }
    if (occurrences[2] >= kMinMonthNameRun) {
      char name[kMonthNameMatch];
      int n = occurrences[2] < kMonthNameMatch ? occurrences[2] : kMonthNameMatch;
      for (int j = 0; j < n; ++j) {
        name[j] = firstM + j < textLength ? CvtAsciiLower(text[firstM + j]) : ' ';
      }
      while (n > 0 && name[n - 1] == ' ') --n;
      if (n > 0) name[0] = CvtAsciiUpper(name[0]);
      out[4] = out[5] = ' ';
      for (int month = 1; month <= 12 && n > 0; ++month) {
        if (std::memcmp(name, CvtMonthNames + month * kMonthNameWidth, n) == 0) {
          CvtIntToDigits(month, out + 4, 2);
          break;
        }
      }
    }
    for (char& c : out) {
      if (c == ' ') c = '0';
    }
  }
  std::memcpy(output, out, sizeof out);
  output[kStoredDateLength] = '\0';
  return output;
}
