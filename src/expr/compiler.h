// The operator-precedence parser of key expressions.  It emits prefix code
// by emitting postfix code backwards (compiler_state.h), so operands precede
// their operator in emission and follow it in the finished program.
#ifndef TBLKIT_EXPR_COMPILER_H
#define TBLKIT_EXPR_COMPILER_H

#include <cstdint>

#include "expr/compiler_state.h"

namespace tblkit {

// Compiles one expression (the whole text, a group or one argument) up to
// the next end character at its own level, leaving the cursor on it.
// Returns 0 or -1.
int16_t ExprParse(ExprCompiler* c);

// Compiles a function call, the cursor at its name; returns 0 or -1.
int16_t ExprCompileCall(ExprCompiler* c);

}  // namespace tblkit

#endif  // TBLKIT_EXPR_COMPILER_H
