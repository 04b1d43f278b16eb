// Key expressions: compiling a text for a table into a KeyProgram, and
// evaluating a program for the record in its table's record buffer.
#ifndef TBLKIT_EXPR_EXPR_H
#define TBLKIT_EXPR_EXPR_H

#include <cstdint>

#include "expr/key_program.h"
#include "tblkit32.h"

namespace tblkit {

// Compiles `text` for `table`, a registered open table.  On success stores a
// new program in *program (released with ExprFreeProgram) and returns its
// length in bytes; on failure returns -1 (EXPR_ERR_COMPILE), leaves *program
// alone and keeps nothing allocated.
int16_t ExprCompile(DbfTable* table, const char* text, KeyProgram** program);

// Evaluates `program` for the current record buffer of its table.  *length
// holds the capacity of `output` on entry and the value's length on return.
// Returns the type letter 'C', 'N', 'D' or 'L'; -1 (EXPR_ERR_EVAL) on
// failure, with output zero-filled over its capacity; 0 for a null program,
// touching nothing.  A value longer than the capacity zero-fills the output
// and reports its full length.
int16_t ExprEvaluate(const KeyProgram* program, int16_t* length, char* output);

// True when every table the program reads is still the open it was
// compiled for (a table opened later at the address of a closed one is
// not); ExprEvaluate fails otherwise.  False for a null program.
bool ExprProgramTablesOpen(const KeyProgram* program);

// The field number when the whole program reads one field of its own table
// and does nothing else (an expression such as NAME); -1 otherwise.  The
// number is as compiled: the caller checks it against the table.
int32_t ExprOwnFieldOnly(const KeyProgram* program);

}  // namespace tblkit

#endif  // TBLKIT_EXPR_EXPR_H
