// The instruction codes and size limits of compiled key expressions.
//
// A program is prefix code: every instruction starts with its code byte and
// is followed by its operands' instructions (a binary operator's right
// operand first, a function's arguments last first).  Multi-byte numbers are
// little-endian.
//
//   CODE    INSTRUCTION                 BYTES AFTER THE CODE
//   0       true constant               none
//   1       false constant              none
//   2       string constant             length m (1 byte), m characters
//   3       numeric constant            8-byte IEEE double
//   4-8     + - * / power               right operand, left operand
//   9, 10   .AND. .OR.                  right operand, left operand
//   11      negation                    operand
//   12-18   >= <= > < = <> $            right operand, left operand
//   19-32   built-in function           argument count (1 byte), arguments
//   81      field of the program's own table
//                                       field number (4 bytes, signed)
//   82      field of an aliased table   table slot (1 byte), field number
//                                       (4 bytes, signed)
//
// Code 82 exists so that X->NAME reads NAME from table X: the slot indexes
// the program's table list (slot 0 is the program's own table, which always
// uses code 81).
#ifndef TBLKIT_EXPR_OPCODES_H
#define TBLKIT_EXPR_OPCODES_H

#include <cstdint>

namespace tblkit {

enum ExprCode : uint8_t {
  kExprTrue = 0,
  kExprFalse = 1,
  kExprString = 2,
  kExprNumber = 3,
  kExprAdd = 4,
  kExprSubtract = 5,
  kExprMultiply = 6,
  kExprDivide = 7,
  kExprPower = 8,
  kExprAnd = 9,
  kExprOr = 10,
  kExprNot = 11,
  kExprGreaterEqual = 12,
  kExprLessEqual = 13,
  kExprGreater = 14,
  kExprLess = 15,
  kExprEqual = 16,
  kExprNotEqual = 17,
  kExprContains = 18,
  kExprFirstFunction = 19,
  kExprLastFunction = 32,
  kExprField = 81,
  kExprAliasField = 82,
};

// Function codes (19 to 32).
enum ExprFunction : uint8_t {
  kFnDate = 19,
  kFnDtoc = 20,
  kFnCtod = 21,
  kFnRecno = 22,
  kFnReccount = 23,
  kFnTime = 24,
  kFnStr = 25,
  kFnVal = 26,
  kFnSubstr = 27,
  kFnIif = 28,
  kFnDeleted = 29,
  kFnDel = 30,
  kFnUpper = 31,
  kFnDtos = 32,
};

// The compiler's work buffer: an operator stack of kExprStackSize one-byte
// entries, then the program area, filled from its end backwards.
constexpr int kExprWorkSize = 3000;
constexpr int kExprStackSize = 64;
constexpr int kExprMaxProgram = kExprWorkSize - kExprStackSize;  // 2936
// The text is carried as a string constant with its NUL: 254 characters.
constexpr int kExprMaxText = 254;
constexpr int kExprMaxString = 255;
// The evaluator's value area.
constexpr int kExprValueArea = 3000;
// Nesting limit of evaluation.  Every level of a compiled program costs at
// least one character of its text (an operator, a sign, a function name), so
// no program made from a text of kExprMaxText characters comes near it; it
// only keeps a damaged program from exhausting the C stack.
constexpr int kExprMaxDepth = 320;
// Distinct tables one program can name (its own and its aliases); an alias
// costs at least four characters of text.
constexpr int kExprMaxTables = 64;

// Value types, by their field-type letters.
constexpr int16_t kTypeChar = 'C';
constexpr int16_t kTypeNumber = 'N';
constexpr int16_t kTypeDate = 'D';
constexpr int16_t kTypeLogical = 'L';

}  // namespace tblkit

#endif  // TBLKIT_EXPR_OPCODES_H
