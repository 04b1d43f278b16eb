#include "expr/key_program.h"

#include <cstdlib>
#include <cstring>

namespace tblkit {

static_assert(sizeof(KeyProgramInfo) == 8 && sizeof(DbfTable*) <= 8,
              "program bytes must stay aligned after the table list");

KeyProgram* ExprMakeProgram(const uint8_t* bytes, uint32_t length, DbfTable* const* tables,
                            uint32_t count) {
  size_t front = count * sizeof(DbfTable*) + sizeof(KeyProgramInfo);
  auto* block = static_cast<unsigned char*>(std::malloc(front + length));
  if (block == nullptr) return nullptr;
  std::memcpy(block, tables, count * sizeof(DbfTable*));
  KeyProgramInfo info{length, count};
  std::memcpy(block + count * sizeof(DbfTable*), &info, sizeof info);
  std::memcpy(block + front, bytes, length);
  return reinterpret_cast<KeyProgram*>(block + front);
}

void ExprFreeProgram(KeyProgram* program) {
  if (program == nullptr) return;
  const KeyProgramInfo* info = ExprProgramInfo(program);
  auto* block = reinterpret_cast<unsigned char*>(program) - sizeof(KeyProgramInfo) -
                info->tableCount * sizeof(DbfTable*);
  std::free(block);
}

}  // namespace tblkit
