/*
 * Packs a program and its table list into one malloc block and hands out a pointer past the front
 * part. Freeing steps back from that pointer by a distance computed from the stored table count.
 */
#include "expr/key_program.h"

#include <cstdlib>
#include <cstring>

namespace tblkit {
namespace {

static_assert(sizeof(KeyProgramInfo) == 8 && sizeof(DbfTable*) <= 8 && sizeof(DbfTable*) % 4 == 0,
              "program bytes must stay aligned after the table list");

// The bytes in front of the program: tables, identities, info.
size_t FrontOf(uint32_t count) {
  // With 8-byte pointers and two tables this is 2 x 16 + 8 = 40 bytes.
  return count * (sizeof(DbfTable*) + sizeof(uint64_t)) + sizeof(KeyProgramInfo);
}

}  // namespace

KeyProgram* ExprMakeProgram(const uint8_t* bytes, uint32_t length, DbfTable* const* tables,
                            const uint64_t* identities, uint32_t count) {
  const size_t front = FrontOf(count);
  auto* block = static_cast<unsigned char*>(std::malloc(front + length));
  if (block == nullptr) return nullptr;
  unsigned char* at = block;
  std::memcpy(at, tables, count * sizeof(DbfTable*));
  at += count * sizeof(DbfTable*);
  std::memcpy(at, identities, count * sizeof(uint64_t));
  at += count * sizeof(uint64_t);
  KeyProgramInfo info{length, count};
  std::memcpy(at, &info, sizeof info);
  std::memcpy(block + front, bytes, length);
  return reinterpret_cast<KeyProgram*>(block + front);
}

void ExprFreeProgram(KeyProgram* program) {
  if (program == nullptr) return;
  const KeyProgramInfo* info = ExprProgramInfo(program);
  // The count must still be intact here, because free needs the block's start, not the program
  // pointer.
  std::free(reinterpret_cast<unsigned char*>(program) - FrontOf(info->tableCount));
}

}  // namespace tblkit
