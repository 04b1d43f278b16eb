// The library's one fixed-point formatter.  Stored numeric fields,
// CvtDoubleToAscii and STR() in key expressions are all written with it, so
// they agree digit for digit with the C library's "%.*f" (round half to even
// on the exact binary value), without depending on the locale.
#ifndef TBLKIT_CONVERT_FIXED_POINT_H
#define TBLKIT_CONVERT_FIXED_POINT_H

namespace tblkit {

// Enough for any double with up to 15 decimals: sign, 309 integer digits,
// point, decimals, NUL.
constexpr int kFixedBufferSize = 340;

// Writes `value` with `decimals` (0-15) fraction digits into `out` (at least
// kFixedBufferSize bytes), NUL-terminated; returns the text's length.
// Infinities and NaNs give "inf", "-inf", "nan" and "-nan", as "%f" does.
int FormatFixed(double value, int decimals, char* out);

}  // namespace tblkit

#endif  // TBLKIT_CONVERT_FIXED_POINT_H
