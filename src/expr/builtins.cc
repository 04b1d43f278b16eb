// The built-in functions of key expressions (codes 19 to 32): how a call's
// arguments are evaluated and kept, and one implementation per function,
// reached through a table indexed by code.
#include <cctype>
#include <cstring>
#include <ctime>

#include "convert/convert.h"
#include "convert/fixed_point.h"
#include "expr/eval_context.h"
#include "expr/number_text.h"
#include "expr/opcodes.h"
#include "os/coding.h"

namespace tblkit {
namespace {

// Room a call needs at its position, whatever the function.
constexpr int kCallRoom = 10;
constexpr int16_t kDefaultStrWidth = 10;
constexpr int kStrDecimals = 6;
constexpr int16_t kAbsent = 0;

// The arguments of one call, in written order: [0] is the first.  The third
// lies at the call's position, the second after it, the first after that.
struct ExprArgs {
  int16_t type[3] = {kAbsent, kAbsent, kAbsent};
  int16_t length[3] = {0, 0, 0};
  char* value[3] = {nullptr, nullptr, nullptr};
};

using ExprBuiltin = int16_t (*)(ExprEvalContext* ctx, const ExprArgs& args, char* at,
                                int16_t* length);

// A number argument as a 16-bit count: truncated toward zero, saturated at
// the 16-bit range, NaN as 0.
int16_t ToInt16(const char* value) {
  double v = GetDouble(value);
  if (!(v == v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v);
}

bool IsType(const ExprArgs& a, int i, int16_t type) { return a.type[i] == type; }
bool AbsentOr(const ExprArgs& a, int i, int16_t type) {
  return a.type[i] == kAbsent || a.type[i] == type;
}

int16_t Number(char* at, double value, int16_t* length) {
  PutDouble(at, value);  // the call's room covers 8 bytes
  *length = 8;
  return kTypeNumber;
}

int16_t Logical(char* at, bool value, int16_t* length) {
  PutI16(at, value ? 1 : 0);
  *length = 2;
  return kTypeLogical;
}

bool LocalNow(std::tm* now) {
  std::time_t t = std::time(nullptr);
  return localtime_r(&t, now) != nullptr;
}

int16_t FnDate(ExprEvalContext*, const ExprArgs&, char* at, int16_t* length) {
  std::tm now;
  if (!LocalNow(&now)) return EXPR_ERR_EVAL;
  // Negative widths keep the leading zeros.
  CvtIntToDigits(now.tm_year + 1900, at, -4);
  CvtIntToDigits(now.tm_mon + 1, at + 4, -2);
  CvtIntToDigits(now.tm_mday, at + 6, -2);
  *length = 8;
  return kTypeDate;
}

int16_t FnTime(ExprEvalContext*, const ExprArgs&, char* at, int16_t* length) {
  std::tm now;
  if (!LocalNow(&now)) return EXPR_ERR_EVAL;
  CvtIntToDigits(now.tm_hour, at, -2);
  at[2] = ':';
  CvtIntToDigits(now.tm_min, at + 3, -2);
  at[5] = ':';
  CvtIntToDigits(now.tm_sec, at + 6, -2);
  *length = 8;
  return kTypeChar;
}

// DTOC and DTOS: the date's own 8 characters.
int16_t FnDateText(ExprEvalContext*, const ExprArgs& a, char* at, int16_t* length) {
  if (!IsType(a, 0, kTypeDate)) return EXPR_ERR_EVAL;
  std::memmove(at, a.value[0], 8);
  *length = 8;
  return kTypeChar;
}

// The first 8 characters, unchecked; a shorter text is padded with blanks.
int16_t FnCtod(ExprEvalContext*, const ExprArgs& a, char* at, int16_t* length) {
  if (!IsType(a, 0, kTypeChar)) return EXPR_ERR_EVAL;
  size_t n = a.length[0] < 8 ? static_cast<size_t>(a.length[0]) : 8;
  std::memmove(at, a.value[0], n);
  std::memset(at + n, ' ', 8 - n);
  *length = 8;
  return kTypeDate;
}

int16_t FnRecno(ExprEvalContext* ctx, const ExprArgs&, char* at, int16_t* length) {
  return Number(at, ctx->tables[0]->currentRecord, length);
}

int16_t FnReccount(ExprEvalContext* ctx, const ExprArgs&, char* at, int16_t* length) {
  return Number(at, ctx->tables[0]->recordCount, length);
}

// STR(n [, width [, decimals]]): "%f" of n, left-aligned in exactly `width`
// bytes, cut when longer and padded with zero bytes when shorter.  The
// decimals argument is checked but changes nothing.
int16_t FnStr(ExprEvalContext* ctx, const ExprArgs& a, char* at, int16_t* length) {
  if (!IsType(a, 0, kTypeNumber) || !AbsentOr(a, 1, kTypeNumber) || !AbsentOr(a, 2, kTypeNumber)) {
    return EXPR_ERR_EVAL;
  }
  int16_t width = a.type[1] == kAbsent ? kDefaultStrWidth : ToInt16(a.value[1]);
  if (ExprRoom(ctx, at) < width) return EXPR_ERR_EVAL;
  if (width < 1) {
    *length = 0;
    return kTypeChar;
  }
  char text[kFixedBufferSize];
  int rendered = FormatFixed(GetDouble(a.value[0]), kStrDecimals, text);
  int used = rendered < width ? rendered : width;
  std::memcpy(at, text, static_cast<size_t>(used));
  std::memset(at + used, 0, static_cast<size_t>(width - used));
  *length = width;
  return kTypeChar;
}

// VAL(c): the number at the start of c, after white space; 0 when none.
int16_t FnVal(ExprEvalContext*, const ExprArgs& a, char* at, int16_t* length) {
  if (!IsType(a, 0, kTypeChar)) return EXPR_ERR_EVAL;
  const char* p = a.value[0];
  const char* end = p + a.length[0];
  while (p < end && CvtIsSpace(*p)) ++p;
  double value = 0.0;
  ExprReadNumber(p, end, &value);
  return Number(at, value, length);
}

// SUBSTR(c, start, count): start and count are clamped to c, a start past
// the end selecting the last character.
int16_t FnSubstr(ExprEvalContext*, const ExprArgs& a, char* at, int16_t* length) {
  if (!IsType(a, 0, kTypeChar) || !IsType(a, 1, kTypeNumber) || !IsType(a, 2, kTypeNumber)) {
    return EXPR_ERR_EVAL;
  }
  int32_t size = a.length[0];
  int32_t start = ToInt16(a.value[1]);
  int32_t count = ToInt16(a.value[2]);
  if (start < 1) start = 1;
  if (start > size) start = size;
  if (start + count - 1 > size) count = size - start + 1;
  if (count < 1 || size == 0) {
    *length = 0;
    return kTypeChar;
  }
  std::memmove(at, a.value[0] + start - 1, static_cast<size_t>(count));
  *length = static_cast<int16_t>(count);
  return kTypeChar;
}

// IIF(b, x, y): both branches were evaluated; the chosen one is the result.
int16_t FnIif(ExprEvalContext*, const ExprArgs& a, char* at, int16_t* length) {
  if (!IsType(a, 0, kTypeLogical) || a.type[1] == kAbsent || a.type[1] != a.type[2]) {
    return EXPR_ERR_EVAL;
  }
  int chosen = GetI16(a.value[0]) != 0 ? 1 : 2;
  std::memmove(at, a.value[chosen], static_cast<size_t>(a.length[chosen]));
  *length = a.length[chosen];
  return a.type[1];
}

int16_t FnDeleted(ExprEvalContext* ctx, const ExprArgs&, char* at, int16_t* length) {
  return Logical(at, ctx->tables[0]->recordBuffer[0] == '*', length);
}

int16_t FnDel(ExprEvalContext* ctx, const ExprArgs&, char* at, int16_t* length) {
  at[0] = ctx->tables[0]->recordBuffer[0];
  *length = 1;
  return kTypeChar;
}

// Upper-cases every byte by the C library's toupper in the current locale.
int16_t FnUpper(ExprEvalContext*, const ExprArgs& a, char* at, int16_t* length) {
  if (!IsType(a, 0, kTypeChar)) return EXPR_ERR_EVAL;
  int16_t n = a.length[0];
  std::memmove(at, a.value[0], static_cast<size_t>(n));
  for (int16_t i = 0; i < n; ++i) {
    at[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(at[i])));
  }
  *length = n;
  return kTypeChar;
}

// Indexed by code - kExprFirstFunction.
constexpr ExprBuiltin kBuiltins[] = {
    FnDate,      // 19 DATE
    FnDateText,  // 20 DTOC
    FnCtod,      // 21 CTOD
    FnRecno,     // 22 RECNO
    FnReccount,  // 23 RECCOUNT
    FnTime,      // 24 TIME
    FnStr,       // 25 STR
    FnVal,       // 26 VAL
    FnSubstr,    // 27 SUBSTR
    FnIif,       // 28 IIF
    FnDeleted,   // 29 DELETED
    FnDel,       // 30 DEL
    FnUpper,     // 31 UPPER
    FnDateText,  // 32 DTOS
};
static_assert(sizeof kBuiltins / sizeof kBuiltins[0] == kExprLastFunction - kExprFirstFunction + 1,
              "one entry per function code");

bool EvalArgument(ExprEvalContext* ctx, ExprArgs* a, int slot, char* at) {
  a->type[slot] = ExprEvalNode(ctx, at, &a->length[slot]);
  a->value[slot] = at;
  return a->type[slot] >= 0;
}

}  // namespace

int16_t ExprEvalFunction(ExprEvalContext* ctx, uint8_t code, char* at, int16_t* length) {
  if (ExprRoom(ctx, at) < kCallRoom || ctx->cursor >= ctx->end) return EXPR_ERR_EVAL;
  *length = 8;
  int remaining = *ctx->cursor++;
  ExprArgs a;
  // Arguments come last first.  Beyond three, each overwrites the one
  // before, so the slot at `at` ends up holding the third.
  for (; remaining > 2; --remaining) {
    if (!EvalArgument(ctx, &a, 2, at)) return EXPR_ERR_EVAL;
  }
  if (remaining == 2) {
    if (!EvalArgument(ctx, &a, 1, at + a.length[2])) return EXPR_ERR_EVAL;
    remaining = 1;
  }
  if (remaining == 1 && !EvalArgument(ctx, &a, 0, at + a.length[2] + a.length[1])) {
    return EXPR_ERR_EVAL;
  }
  return kBuiltins[code - kExprFirstFunction](ctx, a, at, length);
}

}  // namespace tblkit
