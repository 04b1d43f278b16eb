// A field's stored bytes as a value to show, and a value given as text as
// the bytes to store.  Both directions keep every digit: numbers move as
// their decimal text, never through a double.
#ifndef TBLKIT_FIELD_VALUE_H
#define TBLKIT_FIELD_VALUE_H

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "values/field_info.h"

namespace tool {

// What a field holds, in the table's code page (text is not yet converted).
struct FieldValue {
  enum class Kind { kNull, kText, kNumber, kLogical };
  Kind kind = Kind::kNull;
  std::string text;    // kText: the characters; kNumber: the decimal text ("-7.25")
  bool truth = false;  // kLogical
  bool valid = true;   // false: the bytes do not match the type; `text` holds them as stored
  // kNull from a number field of asterisks: what writers store for a number
  // too wide for the field (shapefile writers for a missing one).
  bool asterisks = false;
  // kNull from a date field of zeros ("00000000", "       0"): how shapefile
  // writers and other tools store a missing date.
  bool zeroDate = false;
};

// The value of field bytes of type C, N, F, D or L.  C loses its trailing
// blanks and NULs; a blank N, F, D or L (or L "?") is null, and so is an N or F
// of asterisks and a D of zeros (with blanks or NULs); numbers keep their text as stored
// ("1.111049E-01" too); a D comes out as YYYY-MM-DD.
FieldValue ValueOfField(const FieldInfo& field, std::string_view bytes);

// A numeric text in the form JSON allows ("0.5" for ".5", "1.5E+03" for
// "+1.5e+03"), every digit kept, or nullopt.
std::optional<std::string> JsonNumberText(std::string_view decimal);

// A numeric text that names a whole number as its digits ("-1200" for
// "-1.2E+03", "5" for "5.00"), or nullopt for a fraction or no number.
std::optional<std::string> IntegerText(std::string_view decimal);

// Why a given value cannot be stored in a field.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The `width` bytes to store for `text` (already in the table's code page)
// in a field of type C, N, F, D or L.  Numbers may be given with an exponent;
// they are stored in fixed point, exactly, with the field's decimals (fewer
// when the width has no room for trailing zeros).  Empty text gives blanks.  Dates are taken
// as YYYY-MM-DD or YYYYMMDD; logicals as T/F, Y/N, true/false, yes/no, 1/0.
std::string StoredBytes(const FieldInfo& field, std::string_view text);

// The type as it is written in a field list: "C(10)", "N(10,2)", "D".
std::string TypeText(const FieldInfo& field);

// Bytes in double quotes, those outside printable ASCII as \xNN.
std::string QuotedBytes(std::string_view bytes);

// True for a valid Gregorian date given as 8 digits YYYYMMDD.
bool IsValidDate(std::string_view digits);

}  // namespace tool

#endif  // TBLKIT_FIELD_VALUE_H
