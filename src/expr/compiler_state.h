// The state of one compilation and the two things it does with its work
// buffer: the operator stack and backward emission.
//
// Work buffer (kExprWorkSize bytes):
//   [0, kExprStackSize)              operator stack, growing down from
//                                    kExprStackSize towards 0
//   [kExprStackSize, kExprWorkSize)  program area, filled from the end
//                                    towards kExprStackSize
// Invariants: 0 <= stackTop <= kExprStackSize (kExprStackSize: empty);
// kExprStackSize <= out <= kExprWorkSize, and [out, kExprWorkSize) holds the
// code emitted so far.  Neither pushing nor emitting ever leaves its area:
// both refuse instead, and the compilation fails.
#ifndef TBLKIT_EXPR_COMPILER_STATE_H
#define TBLKIT_EXPR_COMPILER_STATE_H

#include <cstdint>
#include <cstring>

#include "expr/opcodes.h"
#include "os/coding.h"
#include "tblkit32.h"

namespace tblkit {

// Stack entry that opens a parenthesised group or an argument list.
constexpr uint8_t kExprGroupMarker = 0xFF;
// What looking at an empty stack reports.
constexpr int kExprStackEmpty = -1;

struct ExprCompiler {
  const char* cursor;   // next character of the text
  const char* textEnd;  // the text's NUL
  DbfTable* table;      // where names are looked up
  int stackTop;
  int out;
  // tables[0] is the program's table; the others are aliased tables, each
  // once, in order of first use.
  DbfTable* tables[kExprMaxTables];
  int tableCount;
  uint8_t work[kExprWorkSize];
};

inline void ExprInitCompiler(ExprCompiler* c, DbfTable* table, const char* text, size_t length) {
  c->cursor = text;
  c->textEnd = text + length;
  c->table = table;
  c->stackTop = kExprStackSize;
  c->out = kExprWorkSize;
  c->tables[0] = table;
  c->tableCount = 1;
}

inline bool ExprPush(ExprCompiler* c, uint8_t entry) {
  if (c->stackTop == 0) return false;
  c->work[--c->stackTop] = entry;
  return true;
}

inline int ExprTop(const ExprCompiler* c) {
  return c->stackTop == kExprStackSize ? kExprStackEmpty : c->work[c->stackTop];
}

// Takes the top entry; an empty stack gives nothing.
inline void ExprPop(ExprCompiler* c) {
  if (c->stackTop < kExprStackSize) ++c->stackTop;
}

// Places `count` bytes immediately before the code emitted so far.
inline bool ExprEmitBytes(ExprCompiler* c, const void* bytes, size_t count) {
  if (count > static_cast<size_t>(c->out - kExprStackSize)) return false;
  c->out -= static_cast<int>(count);
  std::memcpy(c->work + c->out, bytes, count);
  return true;
}

inline bool ExprEmitByte(ExprCompiler* c, uint8_t byte) { return ExprEmitBytes(c, &byte, 1); }

inline bool ExprEmitI32(ExprCompiler* c, int32_t value) {
  unsigned char bytes[4];
  PutI32(bytes, value);
  return ExprEmitBytes(c, bytes, sizeof bytes);
}

inline bool ExprEmitNumber(ExprCompiler* c, double value) {
  unsigned char bytes[8];
  PutDouble(bytes, value);
  return ExprEmitBytes(c, bytes, sizeof bytes) && ExprEmitByte(c, kExprNumber);
}

inline bool ExprEmitString(ExprCompiler* c, const char* text, size_t length) {
  if (length > static_cast<size_t>(kExprMaxString)) return false;
  return ExprEmitBytes(c, text, length) && ExprEmitByte(c, static_cast<uint8_t>(length)) &&
         ExprEmitByte(c, kExprString);
}

}  // namespace tblkit

#endif  // TBLKIT_EXPR_COMPILER_STATE_H
