// Detaching every index of a table.  The index array and each slot's path are
// malloc'd blocks owned by the table.
#include <cstdlib>

#include "expr/key_program.h"
#include "os/c_file.h"
#include "tblkit32.h"

extern "C" int16_t NdxCloseAll(DbfTable* table) {
  for (int16_t slot = 0; slot < table->indexCount; ++slot) {
    NdxIndex& index = table->indexes[slot];
    if (index.indexFile == -1) continue;
    tblkit::ExprFreeProgram(index.keyProgram);
    std::free(index.path);
    tblkit::FileClose(index.indexFile);
    index.keyProgram = nullptr;
    index.path = nullptr;
    index.indexFile = -1;
  }
  std::free(table->indexes);
  table->indexes = nullptr;
  table->indexCount = -1;
  table->controllingIndex = -1;
  return 0;
}
