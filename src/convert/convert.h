// Internal helpers of the date and number conversions.  The exported Cvt*
// calls (declared in tblkit32.h) are built from these; key-expression
// functions (DATE, TIME, DTOC, CTOD) and field access use them directly.
// Every routine here is a pure function of its arguments: no table, no file,
// no locale.
//
// Stored date: 8 characters CCYYMMDD (century, year, month, day), or 8
// blanks for the blank date.  Day number: the Julian day number of the date
// in the proleptic Gregorian calendar (1 January of year 1 is 1721426); the
// blank date's day number is kBlankDayNumber, above every real date.
#ifndef TBLKIT_CONVERT_CONVERT_H
#define TBLKIT_CONVERT_CONVERT_H

#include <cstdint>

namespace tblkit {

constexpr double kBlankDayNumber = 1.0E+100;
constexpr int kStoredDateLength = 8;

// Longest picture the formatting routines honour; a longer one is cut there.
constexpr int kMaxPictureLength = 129;
// Width of one month-name slot and the number of slots (0 is blank).
constexpr int kMonthNameWidth = 9;
constexpr int kMonthNameSlots = 13;

// 13 slots of 9 characters, indexed by month number 0-12: slot 0 is blanks,
// slots 1-12 the English month names left-justified and blank-padded.
// Terminated after the last slot.
extern const char CvtMonthNames[kMonthNameSlots * kMonthNameWidth + 1];

// White space as the C library sees it in the "C" locale: blank, \t, \n,
// \v, \f and \r.
inline bool CvtIsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal digits and the case of ASCII letters, whatever the locale: the
// stored forms of numbers, dates and month names are ASCII.
inline bool CvtIsDigit(char c) { return c >= '0' && c <= '9'; }
inline char CvtAsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char CvtAsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The magnitude of an unsigned decimal number text [begin, end) (digits, an
// optional point and fraction, an optional exponent) that the double range
// cannot hold: infinity when its leading digit stands at the units or
// above, zero otherwise.  The two cases lie hundreds of decades apart, so
// the position of the leading digit alone tells them apart.
double CvtOutOfRangeMagnitude(const char* begin, const char* end);

// The text of `value` as a numeric field of `width` positions (0 or more,
// no upper limit) holds it: right-justified, `decimals` fraction digits (at
// most 15 and at most width - 1) after a point, rounded as FormatFixed
// rounds.  Writes width characters and a terminator to `output` (width + 1
// bytes) and returns 0; or, for a value that does not fit (its integer
// part or its minus sign) and for an infinity or NaN, writes width
// asterisks, no terminator, and returns CVT_ERR_OVERFLOW.
int16_t CvtFormatNumber(double value, int width, int decimals, char* output);

// The number a numeric field's `width` bytes hold: its text from the first
// character that is no white space, read as CvtAsciiToDouble reads but to
// the end of the field, so that a number right-justified in a field wider
// than CvtAsciiToDouble reads (49 characters) is read, not the blanks
// before it, and a number longer than 49 characters is read whole.  A
// field of at most 49 characters reads exactly as CvtAsciiToDouble reads
// it.
double CvtFieldNumber(const char* bytes, int width);

// Reads the first `count` characters of `text` (at most 127; fewer if a NUL
// comes first) as a decimal integer: leading white space skipped, an
// optional sign, then digits up to the first non-digit.  No digits give 0;
// a value beyond 32 bits saturates.
int32_t CvtDigitsToInt(const char* text, int count);

// Day of the year (1-366) of a Gregorian date, or -1 when year < 0, month is
// outside 1-12 or day is outside the month.  Year 0 is a leap year.
int16_t CvtDayOfYear(int16_t year, int16_t month, int16_t day);

// Days from 1 January of year 1 to 1 January of `year` (negative for year 0
// and before: 1 January of year 0 is -366).
int32_t CvtDaysBeforeYear(int16_t year);

// The stored date a client hands to CvtDateToIndex or CvtDateToChar: its
// first 8 characters, or fewer when a NUL comes first; the positions from
// the NUL on read as blanks.  Writes exactly 8 characters to `out`, no
// terminator.  Nothing at or after the NUL is read.
void CvtDateArgument(const char* date, char* out);

// The day number of the 8 characters at `date`, read exactly as they stand
// (a NUL among them reads as a non-digit), as the index keys of date
// fields are made from the record's bytes.  Status 0 with the day number;
// CVT_ERR_BLANK_DATE for 8 blanks, the day number then kBlankDayNumber;
// CVT_ERR_BAD_DATE, the day number untouched, for a date that does not
// exist.
int16_t CvtStoredDateToDayNumber(const char* date, double* dayNumber);

// First step of CvtDateToChar: stores the 8 characters of `date` in the
// first run of each of the letters C, Y, M, D of `picture` (a NUL-terminated
// work copy, changed in place), at most two digits per letter, tens first.
// Only the first kMaxPictureLength characters of `picture` are looked at,
// and positions already filled are never taken for letters.
void CvtFillPicture(const char* date, char* picture);

// Shrinks every run of blanks in the NUL-terminated `text` to one blank, in
// place.
void CvtSqueezeBlanks(char* text);

// Writes `value` right-justified into exactly |width| characters of
// `output` (no terminator) and returns `output`.  A positive width blanks
// leading zeros (0 shows as "0"); a negative width keeps them.  A negative
// value takes a '-' directly before its digits.  A value, or a sign, that
// does not fit fills all |width| positions with '*'.
char* CvtIntToDigits(int32_t value, char* output, int16_t width);

}  // namespace tblkit

#endif  // TBLKIT_CONVERT_CONVERT_H
