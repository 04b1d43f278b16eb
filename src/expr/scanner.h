// The lexical level of key expressions: character classes, operands (which
// the scanner emits itself) and binary operator tokens (which it returns).
#ifndef TBLKIT_EXPR_SCANNER_H
#define TBLKIT_EXPR_SCANNER_H

#include <cstdint>

#include "convert/convert.h"
#include "expr/compiler_state.h"

namespace tblkit {

// Blanks are the bytes 1 to 32; they separate tokens and never occur in one.
inline bool ExprIsBlank(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

// Name characters: ASCII letters and digits, '.', '\' and '_'.  Because the
// period is one, A.AND.B is a single name.
inline bool ExprIsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || CvtIsDigit(c) || c == '.' ||
         c == '\\' || c == '_';
}

// NUL, ')' and ',' end an expression, a group or an argument.
inline bool ExprIsEndChar(char c) { return c == '\0' || c == ')' || c == ','; }

inline const char* ExprSkipBlanks(const char* p) {
  while (ExprIsBlank(*p)) ++p;
  return p;
}

// Recognises one operand at the cursor and emits its code: a parenthesised
// group, a logical constant, a prefix .NOT. with its operand, a function
// call, a field (optionally ALIAS->FIELD), a numeric or a string constant.
// Returns 0 with the cursor past it, or -1 (EXPR_ERR_COMPILE).
int16_t ExprScanOperand(ExprCompiler* c);

// Recognises a binary operator token: 0 with its code in *code and the cursor
// past it; -2 when an end character comes first (cursor left on it); -1 when
// no operator starts there.
int16_t ExprScanOperator(ExprCompiler* c, uint8_t* code);

// The code (19 to 32) of the built-in function with this name, ignoring
// case, or -1 when there is none.  Whole names only, so no abbreviations.
int16_t ExprFunctionCode(const char* name, int16_t length);

}  // namespace tblkit

#endif  // TBLKIT_EXPR_SCANNER_H
