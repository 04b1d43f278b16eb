// Evaluation of compiled key expressions: instruction dispatch, fields,
// operators and the delivery of the result.  Type rules live here, not in
// the compiler.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "expr/eval_context.h"
#include "expr/expr.h"
#include "expr/key_program.h"
#include "expr/opcodes.h"
#include "os/coding.h"
#include "table/registry.h"

namespace tblkit {
namespace {

// These widths are shared layout: the built-in functions write their numbers, dates and logicals
// into the same value area in the same sizes, so a change here must be matched there.
constexpr int kDateLength = 8;
constexpr int kNumberLength = 8;
constexpr int kLogicalLength = 2;

// Value-area representation of a logical: a 16-bit 1 or 0.
inline bool PutLogical(ExprEvalContext* ctx, char* at, bool value, int16_t* length) {
  if (ExprRoom(ctx, at) < kLogicalLength) return false;
  PutI16(at, value ? 1 : 0);
  *length = kLogicalLength;
  return true;
}

inline bool PutNumber(ExprEvalContext* ctx, char* at, double value, int16_t* length) {
  if (ExprRoom(ctx, at) < kNumberLength) return false;
  PutDouble(at, value);
  *length = kNumberLength;
  return true;
}

// Keeps the recursion within kExprMaxDepth.
struct DepthGuard {
  // The destructor lowers the count on every return path, errors included, so depth measures
  // nesting rather than the number of instructions evaluated.
  explicit DepthGuard(ExprEvalContext* c) : ctx(c) { ++ctx->depth; }
  ~DepthGuard() { --ctx->depth; }
  ExprEvalContext* ctx;
};

int16_t EvalField(ExprEvalContext* ctx, DbfTable* table, int32_t number, char* at,
                  int16_t* length) {
  if (number < 0 || number >= table->fieldCount) return EXPR_ERR_EVAL;
  auto field = static_cast<int16_t>(number);
  char type = FldType(table, field);
  switch (type) {
    case 'N':
    case 'F':  // floating numbers are stored and read as N
      return PutNumber(ctx, at, FldValue(table, field), length) ? kTypeNumber : EXPR_ERR_EVAL;
    case 'L':
      return PutLogical(ctx, at, FldTrue(table, field) != 0, length) ? kTypeLogical : EXPR_ERR_EVAL;
    case 'D': {
      if (ExprRoom(ctx, at) < kDateLength) return EXPR_ERR_EVAL;
      // A date field narrower than 8 (a damaged descriptor) is blank-padded
      // rather than read past its end.
      int16_t width = std::min<int16_t>(FldWidth(table, field), kDateLength);
      std::memcpy(at, FldPtr(table, field), static_cast<size_t>(width));
      std::memset(at + width, ' ', static_cast<size_t>(kDateLength - width));
      *length = kDateLength;
      return kTypeDate;
    }
    case 'C': {
      int16_t width = FldWidth(table, field);
      if (width < 0 || ExprRoom(ctx, at) < width) return EXPR_ERR_EVAL;
      std::memcpy(at, FldPtr(table, field), static_cast<size_t>(width));
      *length = width;
      return kTypeChar;
    }
    default:
      return EXPR_ERR_EVAL;  // memo fields have no key value
  }
}

// Evaluates a binary instruction's operands: the right one at `at`, the left
// one directly after it.
bool EvalOperands(ExprEvalContext* ctx, char* at, int16_t* rightType, int16_t* rightLength,
                  int16_t* leftType, int16_t* leftLength) {
  *rightType = ExprEvalNode(ctx, at, rightLength);
  // The left operand's position depends on the right one's length, which is meaningful only after
  // success, so a failure has to stop here.
  if (*rightType < 0) return false;
  *leftType = ExprEvalNode(ctx, at + *rightLength, leftLength);
  return *leftType >= 0;
}

double Arithmetic(uint8_t code, double left, double right) {
  switch (code) {
    case kExprAdd:
      return left + right;
    case kExprSubtract:
      return left - right;
    case kExprMultiply:
      return left * right;
    // Division by zero (either sign) yields that zero, without an error.
    case kExprDivide:
      return right == 0.0 ? right : left / right;
    default:
      return std::pow(left, right);
  }
}

// Code is emitted backwards, so 10-4 is stored as the operator, then 4, then 10. The 4 lands at
// `at` and the 10 at `at` + 8, which is why the left value is read at the higher address. Operands
// of different types are refused, with no conversion.
int16_t EvalArithmetic(ExprEvalContext* ctx, uint8_t code, char* at, int16_t* length) {
  int16_t rt, rl, lt, ll;
  if (!EvalOperands(ctx, at, &rt, &rl, &lt, &ll) || rt != lt) return EXPR_ERR_EVAL;
  if (rt == kTypeNumber) {
    // Both operands are read into a local first, since the result is stored over the right one.
    double value = Arithmetic(code, GetDouble(at + rl), GetDouble(at));
    return PutNumber(ctx, at, value, length) ? kTypeNumber : EXPR_ERR_EVAL;
  }
  // Dates and logicals have no arithmetic, even in matching pairs; character values can only be
  // joined.
  if (rt != kTypeChar || (code != kExprAdd && code != kExprSubtract)) return EXPR_ERR_EVAL;
  // The area holds right then left; rotating gives left then right.
  char* left = at;
  // Rotating in place needs no room beyond what the operands already occupy. For "AB " and "CD"
  // the area goes from "CDAB " to "AB CD".
  std::rotate(at, at + rl, at + rl + ll);
  if (code == kExprSubtract) {
    // The left value's trailing blanks move behind the right value.
    int16_t kept = ll;
    while (kept > 0 && left[kept - 1] == ' ') --kept;
    // Continuing the example, kept is 2 and "AB CD" becomes "ABCD ". The total length stays 5, so
    // the result's width does not vary with the number of trailing blanks.
    std::rotate(left + kept, left + ll, left + ll + rl);
  }
  *length = static_cast<int16_t>(ll + rl);
  return kTypeChar;
}

int16_t EvalLogical(ExprEvalContext* ctx, uint8_t code, char* at, int16_t* length) {
  int16_t rt, rl, lt, ll;
  // There is no short circuit: both operands are evaluated even when one decides the result, which
  // also moves the cursor past both. An error in either fails the whole expression.
  if (!EvalOperands(ctx, at, &rt, &rl, &lt, &ll)) return EXPR_ERR_EVAL;
  if (rt != kTypeLogical || lt != kTypeLogical) return EXPR_ERR_EVAL;
  bool right = GetI16(at) != 0;
  bool left = GetI16(at + rl) != 0;
  bool value = code == kExprAnd ? (left && right) : (left || right);
  return PutLogical(ctx, at, value, length) ? kTypeLogical : EXPR_ERR_EVAL;
}

int16_t EvalNot(ExprEvalContext* ctx, char* at, int16_t* length) {
  int16_t operandLength;
  // A failed operand returns a negative value, which differs from the logical type too, so one
  // test covers both failure and a wrong type.
  if (ExprEvalNode(ctx, at, &operandLength) != kTypeLogical) return EXPR_ERR_EVAL;
  return PutLogical(ctx, at, GetI16(at) == 0, length) ? kTypeLogical : EXPR_ERR_EVAL;
}

// Only the sign of `order` counts, as memcmp promises no particular magnitude.
bool CompareResult(uint8_t code, int order) {
  switch (code) {
    case kExprGreaterEqual:
      return order >= 0;
    case kExprLessEqual:
      return order <= 0;
    case kExprGreater:
      return order > 0;
    case kExprLess:
      return order < 0;
    case kExprEqual:
      return order == 0;
    default:
      return order != 0;
  }
}

int16_t EvalCompare(ExprEvalContext* ctx, uint8_t code, char* at, int16_t* length) {
  int16_t rt, rl, lt, ll;
  if (!EvalOperands(ctx, at, &rt, &rl, &lt, &ll)) return EXPR_ERR_EVAL;
  if (rt != lt || rt == kTypeLogical) return EXPR_ERR_EVAL;
  const char* right = at;
  const char* left = at + rl;
  bool value;
  if (code == kExprContains) {
    if (rt != kTypeChar) return EXPR_ERR_EVAL;
    // The search is for the left value inside the right one: "B" $ "ABC" is true, and an empty
    // left value is found in anything. Explicit lengths are needed because values carry no
    // terminator.
    value = std::string_view(right, static_cast<size_t>(rl))
                .find(std::string_view(left, static_cast<size_t>(ll))) != std::string_view::npos;
  } else if (rt == kTypeNumber) {
    double l = GetDouble(left);
    double r = GetDouble(right);
    // Unordered values (a NaN on either side) are only unequal.
    switch (code) {
      case kExprGreaterEqual:
        value = l >= r;
        break;
      case kExprLessEqual:
        value = l <= r;
        break;
      case kExprGreater:
        value = l > r;
        break;
      case kExprLess:
        value = l < r;
        break;
      case kExprEqual:
        value = l == r;
        break;
      default:
        value = !(l == r);
        break;
    }
  } else {
    // Character and date values compare over the shorter length, so a value
    // equals every value it begins or that begins with it.
    size_t k = static_cast<size_t>(std::min(ll, rl));
    // "AB" against "ABC" compares 2 bytes and gives 0, so = holds and < does not; an empty value
    // equals every other. Dates stored as CCYYMMDD sort chronologically by bytes: "20240131" comes
    // before "20240201".
    int order = k == 0 ? 0 : std::memcmp(left, right, k);
    value = CompareResult(code, order);
  }
  return PutLogical(ctx, at, value, length) ? kTypeLogical : EXPR_ERR_EVAL;
}

// Every table the program reads must still be the open it was compiled
// for: a table opened since at the address of a closed one is another
// table.  The program's own table is looked for at position `hint` first;
// aliased tables' positions are not kept.
bool TablesOpen(const KeyProgram* program, int16_t hint) {
  DbfTable* const* tables = ExprProgramTables(program);
  const uint64_t* identities = ExprProgramIdentities(program);
  const uint32_t count = ExprProgramInfo(program)->tableCount;
  for (uint32_t i = 0; i < count; ++i) {
    // One closed table refuses the whole program, before any field is read through its pointer.
    if (!DbfRegistryHolds(tables[i], identities[i], i == 0 ? hint : -1)) return false;
  }
  return true;
}

// Skips the program header: the designator and the copy of the text.
// Returns the designator's position, or -1 when the header is malformed.
int16_t SkipHeader(ExprEvalContext* ctx) {
  // The compiler emits the text and then the position last, so they come first here: a code byte,
  // 8 bytes of number, a code byte and a length byte, 11 in all. The length counts the NUL, so for
  // the text A+B it is 4 and the expression starts at byte 15.
  const uint8_t* p = ctx->cursor;
  if (ctx->end - p < 11 || p[0] != kExprNumber || p[9] != kExprString) return -1;
  double designator = GetDouble(p + 1);
  size_t textLength = p[10];
  if (static_cast<size_t>(ctx->end - p) < 11 + textLength) return -1;
  ctx->cursor = p + 11 + textLength;
  // The range is tested before the cast because converting an out-of-range double is undefined; a
  // NaN fails both comparisons and also gives -1.
  return designator >= 0 && designator < 32768 ? static_cast<int16_t>(designator) : -1;
}

}  // namespace

// Each case checks that its inline bytes lie within the program before consuming them, and
// operands are consumed by recursion. On success the cursor therefore stands on the next sibling,
// which is how a caller finds its second operand.
int16_t ExprEvalNode(ExprEvalContext* ctx, char* at, int16_t* length) {
  DepthGuard guard(ctx);
  if (ctx->depth > kExprMaxDepth || ctx->cursor >= ctx->end) return EXPR_ERR_EVAL;
  uint8_t code = *ctx->cursor++;
  switch (code) {
    case kExprTrue:
    case kExprFalse:
      return PutLogical(ctx, at, code == kExprTrue, length) ? kTypeLogical : EXPR_ERR_EVAL;
    case kExprString: {
      if (ctx->cursor >= ctx->end) return EXPR_ERR_EVAL;
      int16_t m = *ctx->cursor++;
      if (ctx->end - ctx->cursor < m || ExprRoom(ctx, at) < m) return EXPR_ERR_EVAL;
      std::memcpy(at, ctx->cursor, static_cast<size_t>(m));
      ctx->cursor += m;
      *length = m;
      return kTypeChar;
    }
    case kExprNumber: {
      if (ctx->end - ctx->cursor < 8) return EXPR_ERR_EVAL;
      double value = GetDouble(ctx->cursor);
      ctx->cursor += 8;
      return PutNumber(ctx, at, value, length) ? kTypeNumber : EXPR_ERR_EVAL;
    }
    case kExprField: {
      if (ctx->end - ctx->cursor < 4) return EXPR_ERR_EVAL;
      int32_t number = GetI32(ctx->cursor);
      ctx->cursor += 4;
      return EvalField(ctx, ctx->tables[0], number, at, length);
    }
    case kExprAliasField: {
      if (ctx->end - ctx->cursor < 5) return EXPR_ERR_EVAL;
      uint8_t slot = ctx->cursor[0];
      int32_t number = GetI32(ctx->cursor + 1);
      ctx->cursor += 5;
      // The slot is a program byte used as an array index, so it is bounded first; slot 0 is the
      // program's own table.
      if (slot >= ctx->tableCount) return EXPR_ERR_EVAL;
      return EvalField(ctx, ctx->tables[slot], number, at, length);
    }
    case kExprAdd:
    case kExprSubtract:
    case kExprMultiply:
    case kExprDivide:
    case kExprPower:
      return EvalArithmetic(ctx, code, at, length);
    case kExprAnd:
    case kExprOr:
      return EvalLogical(ctx, code, at, length);
    case kExprNot:
      return EvalNot(ctx, at, length);
    case kExprGreaterEqual:
    case kExprLessEqual:
    case kExprGreater:
    case kExprLess:
    case kExprEqual:
    case kExprNotEqual:
    case kExprContains:
      return EvalCompare(ctx, code, at, length);
    default:
      // This range test is what keeps the index into the table of built-in functions within
      // bounds.
      if (code >= kExprFirstFunction && code <= kExprLastFunction) {
        return ExprEvalFunction(ctx, code, at, length);
      }
      return EXPR_ERR_EVAL;
  }
}

// On entry *length is the capacity of `output`, on return the value's length. A null program
// returns 0, which is neither a type nor the error code, and leaves both untouched.
int16_t ExprEvaluate(const KeyProgram* program, int16_t* length, char* output) {
  if (program == nullptr) return 0;
  int16_t capacity = *length > 0 ? *length : 0;

  const KeyProgramInfo* info = ExprProgramInfo(program);
  ExprEvalContext ctx;
  ctx.cursor = ExprProgramBytes(program);
  ctx.end = ctx.cursor + info->length;
  ctx.tables = ExprProgramTables(program);
  ctx.tableCount = info->tableCount;
  ctx.depth = 0;

  // Operands lie side by side during evaluation and can need more room than the final value, so
  // work happens here and `output` is written only once the result is known to fit.
  char area[kExprValueArea];
  ctx.areaEnd = area + kExprValueArea;
  int16_t type = EXPR_ERR_EVAL;
  int16_t valueLength = 0;
  int16_t position = SkipHeader(&ctx);
  const bool open = position >= 0 && TablesOpen(program, position);
  if (open) type = ExprEvalNode(&ctx, area, &valueLength);

  // A value that is too long still returns its type, with the length it needs: capacity 4 and a
  // value of 10 give four zero bytes and *length 10. Callers must compare the length with their
  // capacity as well as test for a negative type.
  if (type < 0 || valueLength > capacity) {
    if (capacity > 0) std::memset(output, 0, static_cast<size_t>(capacity));
    *length = type < 0 ? 0 : valueLength;
    return type;
  }
  // No terminator is added, and bytes of `output` beyond the value keep their old contents.
  if (valueLength > 0) std::memcpy(output, area, static_cast<size_t>(valueLength));
  *length = valueLength;
  return type;
}

bool ExprProgramTablesOpen(const KeyProgram* program) {
  // The header is not read here, so there is no position to offer as a hint.
  return program != nullptr && TablesOpen(program, -1);
}

int32_t ExprOwnFieldOnly(const KeyProgram* program) {
  if (program == nullptr) return -1;
  ExprEvalContext ctx;
  ctx.cursor = ExprProgramBytes(program);
  ctx.end = ctx.cursor + ExprProgramInfo(program)->length;
  // A lone field is one code byte and a 4-byte number, exactly 5 bytes; an aliased field takes 6
  // and is refused. Nothing is evaluated, so the number returned is not checked against the
  // table's field count.
  if (SkipHeader(&ctx) < 0 || ctx.end - ctx.cursor != 5 || ctx.cursor[0] != kExprField) return -1;
  return GetI32(ctx.cursor + 1);
}

}  // namespace tblkit
