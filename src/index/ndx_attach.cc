// Attaching index files to a table and detaching them: NdxOpen, DbfSetIndex,
// NdxClose, NdxCloseAll, NdxKeyLen.
//
// Invariants of a table's index array:
// - indexCount is -1 while the table has no array (indexes null), else the
//   number of slots; the array is malloc'd, owned by the table, and never
//   shrinks while it exists.
// - A slot whose indexFile is -1 is free: its keyProgram and path are null
//   and its header keeps the copy of the last file it held (NdxKeyLen).
// - An open slot owns its keyProgram (null only when none was compiled) and
//   its path, holds a header that NdxHeaderIsUsable accepts, and its file
//   stays open until NdxClose or NdxCloseAll.
// - controllingIndex is -1 or an open slot.
#include <cstdlib>
#include <cstring>

#include "expr/expr.h"
#include "expr/key_program.h"
#include "index/ndx_format.h"
#include "index/ndx_insert.h"
#include "index/ndx_page.h"
#include "index/ndx_shared_read.h"
#include "os/c_file.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

void InitFreeSlot(NdxIndex* index) {
  std::memset(index, 0, sizeof *index);
  index->indexFile = -1;
}

void ReleaseSlot(NdxIndex* index) {
  ExprFreeProgram(index->keyProgram);
  std::free(index->path);
  if (index->indexFile >= 0) {
    NdxForgetInsertions(index->indexFile);
    NdxForgetWalkMark(index->indexFile);
  }
  FileClose(index->indexFile);
  index->keyProgram = nullptr;
  index->path = nullptr;
  index->indexFile = -1;
}

// The slot NdxOpen fills: the first free one, else a new one at the end.
// Returns -50 when the array cannot be had (the old array then stays).
int16_t ChooseSlot(DbfTable* table) {
  if (table->indexCount < 1) {
    auto* indexes = static_cast<NdxIndex*>(std::malloc(sizeof(NdxIndex)));
    if (indexes == nullptr) return DBF_ERR_NO_MEMORY;
    InitFreeSlot(indexes);
    table->indexes = indexes;
    table->indexCount = 1;
    return 0;
  }
  for (int16_t slot = 0; slot < table->indexCount; ++slot) {
    if (table->indexes[slot].indexFile == -1) return slot;
  }
  if (table->indexCount == INT16_MAX) return DBF_ERR_NO_MEMORY;
  const size_t count = static_cast<size_t>(table->indexCount) + 1;
  auto* grown = static_cast<NdxIndex*>(std::realloc(table->indexes, count * sizeof(NdxIndex)));
  if (grown == nullptr) return DBF_ERR_NO_MEMORY;
  InitFreeSlot(&grown[count - 1]);
  table->indexes = grown;
  table->indexCount = static_cast<int16_t>(count);
  return static_cast<int16_t>(count - 1);
}

void ShareModeFor(int16_t openMode, unsigned* access, unsigned* deny) {
  switch (openMode) {
    case DBF_OPEN_EXCLUSIVE:
      *access = kShareRead | kShareWrite;
      *deny = kShareRead | kShareWrite;
      break;
    case DBF_OPEN_READONLY:
      *access = kShareRead;
      *deny = 0;
      break;
    default:
      *access = kShareRead | kShareWrite;
      *deny = 0;
      break;
  }
}

bool SlotInRange(const DbfTable* table, int16_t slot) {
  return table->indexCount >= 1 && slot >= 0 && slot < table->indexCount;
}

}  // namespace
}  // namespace tblkit

using namespace tblkit;

// The header is checked only as far as reading the index needs: a header
// whose key length, keys per page, entry size or key type would let a page
// be read outside its 512 bytes, or whose expression does not compile for
// this table, is refused with -111 like an unreadable one.
extern "C" int16_t NdxOpen(DbfTable* table, const char* fileName) {
  const int16_t slot = ChooseSlot(table);
  if (slot < 0) return slot;

  unsigned access, deny;
  ShareModeFor(table->openMode, &access, &deny);
  const int16_t file = FileOpen(fileName, access, deny, FileCreate::kOpenExisting);
  if (file < 0) return NDX_ERR_OPEN;

  unsigned char page[kNdxPageSize];
  NdxHeader header;
  if (!NdxReadPage(file, 0, page)) {
    FileClose(file);
    return NDX_ERR_READ;
  }
  DecodeNdxHeader(page, &header);
  KeyProgram* program = nullptr;
  if (!NdxHeaderIsUsable(header) || ExprCompile(table, header.expression, &program) < 0) {
    FileClose(file);
    return NDX_ERR_READ;
  }
  int32_t* path = NdxNewPath();
  if (path == nullptr) {
    ExprFreeProgram(program);
    FileClose(file);
    return DBF_ERR_NO_MEMORY;
  }

  NdxIndex& index = table->indexes[slot];
  index.indexFile = file;
  index.parentPage = 0;
  index.currentPage = 0;
  index.entryRecord = 0;
  index.keyProgram = program;
  index.header = header;
  index.pathDepth = 1;
  index.path = path;
  table->controllingIndex = slot;
  NdxTop(table);  // positions on the first key; an empty index leaves the table where it is
  return slot;
}

extern "C" int16_t DbfSetIndex(DbfTable* table, int16_t slot) {
  if (!SlotInRange(table, slot)) return DBF_ERR_FAILED;
  if (table->indexes[slot].indexFile == -1) return NDX_ERR_NOT_OPEN;
  table->controllingIndex = slot;
  return 0;
}

extern "C" int16_t NdxClose(DbfTable* table, int16_t slot) {
  if (!SlotInRange(table, slot)) return DBF_ERR_FAILED;
  NdxIndex& index = table->indexes[slot];
  if (index.indexFile == -1) return NDX_ERR_NOT_OPEN;
  ReleaseSlot(&index);
  if (table->controllingIndex == slot) {
    table->controllingIndex = -1;
    for (int16_t other = 0; other < table->indexCount; ++other) {
      if (table->indexes[other].indexFile != -1) {
        table->controllingIndex = other;
        break;
      }
    }
  }
  return 0;
}

extern "C" int16_t NdxCloseAll(DbfTable* table) {
  for (int16_t slot = 0; slot < table->indexCount; ++slot) {
    if (table->indexes[slot].indexFile != -1) ReleaseSlot(&table->indexes[slot]);
  }
  std::free(table->indexes);
  table->indexes = nullptr;
  table->indexCount = -1;
  table->controllingIndex = -1;
  return 0;
}

extern "C" int16_t NdxKeyLen(const DbfTable* table, int16_t slot) {
  if (!SlotInRange(table, slot)) return DBF_ERR_FAILED;
  return static_cast<int16_t>(table->indexes[slot].header.keyLength);
}
