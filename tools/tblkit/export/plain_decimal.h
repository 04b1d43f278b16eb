// Numbers as decimal text in the one plain form a database's exact decimal
// type reads without rounding, and whether a column of a given precision
// holds one unchanged.
#ifndef TBLKIT_EXPORT_PLAIN_DECIMAL_H
#define TBLKIT_EXPORT_PLAIN_DECIMAL_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tool {

// A number given as decimal text (sign, digits, one point, an exponent as
// shapefile writers store them: "1.42948681360561E+03") in plain form
// ("1429.48681360561"): no leading zeros, no trailing zeros after the point,
// "-" only before a value other than zero.  nullopt for text that is no
// number, or whose exponent would need more than `maxDigits` digits.
std::optional<std::string> PlainDecimal(std::string_view text, size_t maxDigits);

// True when a plain decimal has at most `scale` digits after the point and
// at most `precision - scale` before it.
bool FitsPrecision(std::string_view plain, int precision, int scale);

}  // namespace tool

#endif  // TBLKIT_EXPORT_PLAIN_DECIMAL_H
