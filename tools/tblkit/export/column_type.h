// What column a field becomes in a database table, one rule for every
// export: numbers keep the field's precision, dates are dates, logicals
// booleans, characters and memo texts text; the deletion mark is a column
// of its own.  Each database names the kinds in its own words.
#ifndef TBLKIT_EXPORT_COLUMN_TYPE_H
#define TBLKIT_EXPORT_COLUMN_TYPE_H

#include <optional>
#include <string>
#include <string_view>

#include "table.h"

namespace tool {

enum class ColumnKind { kInteger, kDecimal, kDate, kBoolean, kText };

struct ColumnType {
  ColumnKind kind = ColumnKind::kText;
  int precision = 0;  // kInteger, kDecimal: the digits the field can hold
  int scale = 0;      // kDecimal: of them after the point
};

// The column for a field.  N and F fields without decimals are integers,
// with decimals decimals of (width, decimals); D dates; L booleans; the rest
// (C, M and types the tool does not decode) text.
ColumnType ColumnTypeOf(const FieldInfo& field);

// The column that holds each record's deletion mark.
constexpr const char* kDeletedColumn = "_deleted";

// A number given as decimal text (sign, digits, one point, an exponent as
// shapefile writers store them: "1.42948681360561E+03") in plain decimal
// form ("1429.48681360561"): no leading zeros, no trailing zeros after the
// point, "-" only before a value other than zero.  nullopt for text that is
// no number, or whose exponent would make it longer than `maxDigits`.
std::optional<std::string> PlainDecimal(std::string_view text, size_t maxDigits = 1000);

// True when a plain decimal has at most `precision` digits of which at most
// `scale` after the point: a column of that precision holds it unchanged.
bool FitsPrecision(std::string_view plain, int precision, int scale);

}  // namespace tool

#endif  // TBLKIT_EXPORT_COLUMN_TYPE_H
