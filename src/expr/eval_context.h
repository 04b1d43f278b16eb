// The state of one evaluation, shared by the evaluator and the built-in
// functions.
//
// Values live in one value area of kExprValueArea bytes.  An instruction
// evaluated at position `at` puts the first operand it reads at `at`, the
// next directly after it, and finally its own value at `at`, over them.
// Every value is placed only after the room from its position to areaEnd has
// been checked against its length.
#ifndef TBLKIT_EXPR_EVAL_CONTEXT_H
#define TBLKIT_EXPR_EVAL_CONTEXT_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

struct ExprEvalContext {
  const uint8_t* cursor;    // next program byte
  const uint8_t* end;       // end of the program
  char* areaEnd;            // end of the value area
  DbfTable* const* tables;  // [0] the program's table, then its aliases
  uint32_t tableCount;
  int depth;  // instructions being evaluated, outermost included
};

// Evaluates the instruction at the cursor, with all its operands, into the
// value area at `at`; leaves the cursor after it.  Returns the type letter
// with the value's length in *length, or -1 (EXPR_ERR_EVAL).
int16_t ExprEvalNode(ExprEvalContext* ctx, char* at, int16_t* length);

// Evaluates the function instruction whose code byte has just been read.
int16_t ExprEvalFunction(ExprEvalContext* ctx, uint8_t code, char* at, int16_t* length);

inline int64_t ExprRoom(const ExprEvalContext* ctx, const char* at) { return ctx->areaEnd - at; }

}  // namespace tblkit

#endif  // TBLKIT_EXPR_EVAL_CONTEXT_H
