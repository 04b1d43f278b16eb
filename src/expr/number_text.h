// Reading a decimal number at the start of a text, without regard to the
// locale: numeric constants in expression texts and VAL().
#ifndef TBLKIT_EXPR_NUMBER_TEXT_H
#define TBLKIT_EXPR_NUMBER_TEXT_H

#include <cstddef>

namespace tblkit {

// Reads the longest number at [begin, end): an optional sign, then either one
// of the words INF, INFINITY, NAN (any case) or digits with an optional
// decimal point (at least one digit on either side of it) and an optional
// exponent (E or e, optional sign, at least one digit).  No blank is skipped.
// Stores the value and returns the characters read, or returns 0 and leaves
// *value alone when no number starts there.  A magnitude beyond the double
// range reads as infinity, one below it as zero.
size_t ExprReadNumber(const char* begin, const char* end, double* value);

}  // namespace tblkit

#endif  // TBLKIT_EXPR_NUMBER_TEXT_H
