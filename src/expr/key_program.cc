#include "expr/key_program.h"

#include <cstdlib>

namespace tblkit {

void ExprFreeProgram(KeyProgram* program) { std::free(program); }

}  // namespace tblkit
