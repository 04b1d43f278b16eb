#include "expr/compiler.h"

#include <cstdlib>
#include <cstring>

#include "expr/expr.h"
#include "expr/key_program.h"
#include "expr/scanner.h"
#include "table/registry.h"

namespace tblkit {
namespace {

// Binding strength of stack entries; a larger value binds tighter.  Equal
// strength pops too, so every binary operator is left-associative.
int Precedence(int entry) {
  switch (entry) {
    case kExprStackEmpty:
      return 0;
    case kExprGroupMarker:
      return 2;
    case kExprOr:
      return 3;
    case kExprAnd:
      return 4;
    case kExprNot:
      return 5;
    case kExprAdd:
    case kExprSubtract:
      return 7;
    case kExprMultiply:
    case kExprDivide:
      return 8;
    case kExprPower:
      return 9;
    default:
      return 6;  // comparisons and '$'
  }
}

}  // namespace

int16_t ExprParse(ExprCompiler* c) {
  for (;;) {
    if (ExprScanOperand(c) != 0) return EXPR_ERR_COMPILE;
    uint8_t op = 0;
    int16_t found = ExprScanOperator(c, &op);
    if (found == -1) return EXPR_ERR_COMPILE;
    if (found == -2) break;
    // .NOT. takes one operand; between two operands it would leave the left
    // one for whatever instruction encloses it, so it is refused here.
    if (op == kExprNot) return EXPR_ERR_COMPILE;
    while (Precedence(ExprTop(c)) >= Precedence(op)) {
      if (!ExprEmitByte(c, static_cast<uint8_t>(ExprTop(c)))) return EXPR_ERR_COMPILE;
      ExprPop(c);
    }
    if (!ExprPush(c, op)) return EXPR_ERR_COMPILE;
  }
  for (int top = ExprTop(c); top != kExprGroupMarker && top != kExprStackEmpty; top = ExprTop(c)) {
    if (!ExprEmitByte(c, static_cast<uint8_t>(top))) return EXPR_ERR_COMPILE;
    ExprPop(c);
  }
  return 0;
}

int16_t ExprCompileCall(ExprCompiler* c) {
  const char* name = c->cursor;
  int length = 0;
  while (ExprIsNameChar(name[length])) ++length;
  int16_t code = ExprFunctionCode(name, static_cast<int16_t>(length));
  if (code < 0) return EXPR_ERR_COMPILE;
  const char* open = ExprSkipBlanks(name + length);
  if (*open != '(') return EXPR_ERR_COMPILE;
  c->cursor = open + 1;
  if (!ExprPush(c, kExprGroupMarker)) return EXPR_ERR_COMPILE;
  int count = 0;
  for (;;) {
    // An empty list is "()" exactly: no blank is skipped before this test.
    if (*c->cursor == '\0') return EXPR_ERR_COMPILE;
    if (*c->cursor == ')') {
      ++c->cursor;
      break;
    }
    if (ExprParse(c) != 0) return EXPR_ERR_COMPILE;
    c->cursor = ExprSkipBlanks(c->cursor);
    if (++count > 255) return EXPR_ERR_COMPILE;
    if (*c->cursor == ')') {
      ++c->cursor;
      break;
    }
    if (*c->cursor != ',') return EXPR_ERR_COMPILE;
    ++c->cursor;
  }
  ExprPop(c);
  if (!ExprEmitByte(c, static_cast<uint8_t>(count)) ||
      !ExprEmitByte(c, static_cast<uint8_t>(code))) {
    return EXPR_ERR_COMPILE;
  }
  return 0;
}

int16_t ExprCompile(DbfTable* table, const char* text, KeyProgram** program) {
  if (table == nullptr || text == nullptr || program == nullptr) return EXPR_ERR_COMPILE;
  // The text travels in the program as a string constant with its NUL, so a
  // longer one can never compile; refusing it first also bounds the
  // scanner's recursion.
  size_t length = strnlen(text, kExprMaxText + 1);
  if (length > static_cast<size_t>(kExprMaxText)) return EXPR_ERR_COMPILE;
  int16_t position = DbfRegistryPos(table);
  if (position < 0) return EXPR_ERR_COMPILE;

  ExprCompiler c;
  ExprInitCompiler(&c, table, text, length);
  if (ExprParse(&c) != 0) return EXPR_ERR_COMPILE;
  if (ExprTop(&c) != kExprStackEmpty) return EXPR_ERR_COMPILE;
  if (!ExprEmitString(&c, text, length + 1)) return EXPR_ERR_COMPILE;
  if (!ExprEmitNumber(&c, position)) return EXPR_ERR_COMPILE;

  uint64_t identities[kExprMaxTables];
  for (int i = 0; i < c.tableCount; ++i) {
    identities[i] = DbfRegistryIdentity(c.tables[i]);
    if (identities[i] == 0) return EXPR_ERR_COMPILE;
  }
  KeyProgram* made = ExprMakeProgram(c.work + c.out, static_cast<uint32_t>(kExprWorkSize - c.out),
                                     c.tables, identities, static_cast<uint32_t>(c.tableCount));
  if (made == nullptr) return EXPR_ERR_COMPILE;
  *program = made;
  return static_cast<int16_t>(kExprWorkSize - c.out);
}

}  // namespace tblkit
