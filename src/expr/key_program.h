// Compiled key expressions (KeyProgram blocks): their memory layout and
// ownership.
//
// A KeyProgram pointer points at the program bytes exactly as the compiler
// lays them out (header, text, code; see expr/opcodes.h).  In front of them,
// in the same allocation, the block keeps what the bytes cannot: the tables
// the program reads, because registry positions move when an earlier table
// closes, and the identity of each table's open (registry.h), because a
// table opened after one of them closed may get the same address.
//
//   OFFSET FROM THE BLOCK START      CONTENT
//   0                                DbfTable* tables[tableCount]; [0] is the
//                                    program's table, the rest its aliases
//   P x tableCount                   uint64_t identities[tableCount]
//   (P + 8) x tableCount             KeyProgramInfo (length, tableCount)
//   (P + 8) x tableCount + 8         program bytes (length of them)
// where P is the size of a pointer.
#ifndef TBLKIT_EXPR_KEY_PROGRAM_H
#define TBLKIT_EXPR_KEY_PROGRAM_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

struct KeyProgramInfo {
  uint32_t length;      // program bytes
  uint32_t tableCount;  // at least 1
};

// Makes a block holding a copy of `length` program bytes and of `count`
// table pointers with the identities of their opens; null when memory
// cannot be had.
KeyProgram* ExprMakeProgram(const uint8_t* bytes, uint32_t length, DbfTable* const* tables,
                            const uint64_t* identities, uint32_t count);

// Releases a program made by the expression compiler; null is ignored.
void ExprFreeProgram(KeyProgram* program);

inline const uint8_t* ExprProgramBytes(const KeyProgram* program) {
  return reinterpret_cast<const uint8_t*>(program);
}

inline const KeyProgramInfo* ExprProgramInfo(const KeyProgram* program) {
  return reinterpret_cast<const KeyProgramInfo*>(ExprProgramBytes(program)) - 1;
}

// The program's length in bytes, as ExprCompile returned it.
inline uint32_t ExprProgramLength(const KeyProgram* program) {
  return ExprProgramInfo(program)->length;
}

inline const uint64_t* ExprProgramIdentities(const KeyProgram* program) {
  const KeyProgramInfo* info = ExprProgramInfo(program);
  return reinterpret_cast<const uint64_t*>(info) - info->tableCount;
}

inline DbfTable* const* ExprProgramTables(const KeyProgram* program) {
  const KeyProgramInfo* info = ExprProgramInfo(program);
  return reinterpret_cast<DbfTable* const*>(ExprProgramIdentities(program)) - info->tableCount;
}

}  // namespace tblkit

#endif  // TBLKIT_EXPR_KEY_PROGRAM_H
