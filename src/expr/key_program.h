// Ownership of compiled key expressions (KeyProgram blocks).
#ifndef TBLKIT_EXPR_KEY_PROGRAM_H
#define TBLKIT_EXPR_KEY_PROGRAM_H

#include "tblkit32.h"

namespace tblkit {

// Releases a program made by the expression compiler; null is ignored.
void ExprFreeProgram(KeyProgram* program);

}  // namespace tblkit

#endif  // TBLKIT_EXPR_KEY_PROGRAM_H
