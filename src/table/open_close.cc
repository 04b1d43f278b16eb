// Opening and closing tables.
//
// A DbfTable and its three arrays (descriptors, record buffer, field
// pointers) are allocated here and freed only here.  An open that fails at
// any step leaves nothing behind: no memory, no open file, no registry entry.
#include <cstdlib>
#include <cstring>
#include <string>

#include "memo/memo_name.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "table/dbf_header.h"
#include "table/interrupted_pack.h"
#include "table/read_ahead.h"
#include "table/registry.h"
#include "table/status_map.h"
#include "table/table_internal.h"
#include "table/table_state.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

uint16_t OpenModeWord(int16_t mode) {
  switch (mode) {
    case DBF_OPEN_EXCLUSIVE:
      return kModeExclusive;
    case DBF_OPEN_READONLY:
      return kModeSharedRead;
    default:
      return kModeSharedWrite;
  }
}

void ReleaseBuffers(DbfTable* table) {
  std::free(table->fieldPointers);
  std::free(table->recordBuffer);
  std::free(table->fields);
  table->fieldPointers = nullptr;
  table->recordBuffer = nullptr;
  table->fields = nullptr;
}

// Owns a table while it is being opened: releases it, and closes what it
// opened, unless the open succeeds.
class OpeningTable {
 public:
  OpeningTable() {
    auto* state = static_cast<DbfTableState*>(std::calloc(1, sizeof(DbfTableState)));
    table_ = state != nullptr ? &state->table : nullptr;
  }
  ~OpeningTable() {
    if (table_ == nullptr) return;
    if (memoOpen_) OsClose(table_->memoFile);
    if (tableOpen_) OsClose(table_->tableFile);
    DbfReleaseReadAhead(table_);
    ReleaseBuffers(table_);
    std::free(StateOf(table_));
  }
  OpeningTable(const OpeningTable&) = delete;
  OpeningTable& operator=(const OpeningTable&) = delete;

  DbfTable* get() const { return table_; }
  void TableOpened() { tableOpen_ = true; }
  void MemoOpened() { memoOpen_ = true; }
  DbfTable* Release() {
    DbfTable* t = table_;
    table_ = nullptr;
    return t;
  }

 private:
  DbfTable* table_;
  bool tableOpen_ = false;
  bool memoOpen_ = false;
};

// The header's lengths must describe records that hold every field: a
// header shorter than its fixed part, an empty record or fields running past
// the record would put reads and writes outside the record buffer.
bool ShapeIsUsable(const DbfTable* table) {
  if (table->headerLength < kDbfMinHeaderLength || table->recordLength < 1) return false;
  int64_t used = 1;
  for (int16_t i = 0; i < table->fieldCount; ++i) used += table->fields[i].width;
  return used <= table->recordLength;
}

int16_t ReadDescriptors(DbfTable* table) {
  const size_t count = static_cast<size_t>(table->fieldCount);
  const size_t bytes = count * kDbfDescriptorSize;
  auto* raw = static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
  if (raw == nullptr) return DBF_ERR_NO_MEMORY;
  bool ok = bytes == 0 || OsReadAt(table->tableFile, kDbfHeaderSize, raw, static_cast<uint32_t>(bytes));
  if (ok) {
    for (size_t i = 0; i < count; ++i) DecodeDbfDescriptor(raw + i * kDbfDescriptorSize, &table->fields[i]);
  }
  std::free(raw);
  return ok ? 0 : DBF_ERR_READ_FAILED;
}

// A read-only table's locks must exclude each other as every table's do,
// and a read-only descriptor can only take shared locks: its file is opened
// through a descriptor that could write (every write is refused), unless the
// file or its file system cannot be written.
uint32_t OpenTableFile(const char* fileName, uint16_t modeWord, uint32_t* handle) {
  if ((modeWord & kModeAccessMask) != kModeReadOnly) return OsOpen(fileName, kOpenIfExists, modeWord, handle);
  bool exclusiveLocks;
  return OsOpenForReading(fileName, modeWord, handle, &exclusiveLocks);
}

// *denied becomes true when the open fails because another open denies it
// (a pack running counts as one).
int16_t OpenTable(const char* fileName, int16_t mode, OpeningTable& opening, bool* denied) {
  DbfTable* table = opening.get();
  const uint16_t modeWord = OpenModeWord(mode);
  if (uint32_t r = OpenTableFile(fileName, modeWord, &table->tableFile); r != kOsOk) {
    *denied = r == kOsSharingViolation;
    return StatusForTableOpen(r);
  }
  opening.TableOpened();
  table->openMode = mode;
  // A pack that died between its renames is finished or undone before
  // anything is read.  The file just opened keeps its name throughout: the
  // settling renames only memo files and deletes work files.
  if (int16_t s = FinishInterruptedPack(fileName, denied); s != 0) return s;

  unsigned char raw[kDbfHeaderSize];
  if (!OsReadAt(table->tableFile, 0, raw, kDbfHeaderSize)) return DBF_ERR_READ_FAILED;
  const DbfHeader header = DecodeDbfHeader(raw);
  table->version = static_cast<int16_t>(header.version & kDbfVersionMask);
  table->updateYear = header.year;
  table->updateMonth = header.month;
  table->updateDay = header.day;
  table->recordCount = header.recordCount;
  table->headerLength = header.headerLength;
  table->recordLength = header.recordLength;
  table->fieldCount = static_cast<int16_t>((header.headerLength - kDbfMinHeaderLength) / kDbfDescriptorSize);
  table->headerDirty = 0;
  table->currentRecord = 1;
  table->lockState = -1;
  if (table->version != kDbfVersionPlain && table->version != kDbfVersionMemo) return DBF_ERR_NOT_DBF;
  table->indexCount = -1;
  table->controllingIndex = -1;
  if (table->headerLength < kDbfMinHeaderLength || table->recordLength < 1) return DBF_ERR_READ_FAILED;

  const size_t fields = static_cast<size_t>(table->fieldCount);
  table->fields = static_cast<DbfFieldDesc*>(std::calloc(fields > 0 ? fields : 1, sizeof(DbfFieldDesc)));
  table->recordBuffer = static_cast<char*>(std::calloc(static_cast<size_t>(table->recordLength), 1));
  table->fieldPointers = static_cast<char**>(std::calloc(fields > 0 ? fields : 1, sizeof(char*)));
  if (table->fields == nullptr || table->recordBuffer == nullptr || table->fieldPointers == nullptr) {
    return DBF_ERR_NO_MEMORY;
  }
  if (int16_t s = ReadDescriptors(table); s != 0) return s;
  if (!ShapeIsUsable(table)) return DBF_ERR_READ_FAILED;

  char* at = table->recordBuffer + 1;
  for (size_t i = 0; i < fields; ++i) {
    table->fieldPointers[i] = at;
    at += table->fields[i].width;
  }

  // Zero bytes until a record is read: the first move that reads one ends it.
  StateOf(table)->bufferHoldsNoRecord = true;
  if (table->recordCount > 0) DbfTop(table);  // no index yet: reads record 1

  if (DbfHasMemoField(table->fields, table->fieldCount)) {
    std::string memoName;
    try {
      memoName = LocateMemoFile(fileName);
    } catch (...) {
      return DBF_ERR_NO_MEMORY;
    }
    if (uint32_t r = OsOpen(memoName.c_str(), kOpenIfExists, modeWord, &table->memoFile); r != kOsOk) {
      *denied = r == kOsSharingViolation;
      return StatusForMemoOpen(r);
    }
    opening.MemoOpened();
  }

  if (!DbfRegister(table, fileName)) return DBF_ERR_NO_MEMORY;
  return 0;
}

}  // namespace
}  // namespace tblkit

namespace tblkit {

DbfTable* DbfOpenTable(const char* fileName, int16_t mode, int16_t* status, bool* denied) {
  *denied = false;
  OpeningTable opening;
  if (opening.get() == nullptr) {
    *status = DBF_ERR_NO_MEMORY;
    return nullptr;
  }
  *status = OpenTable(fileName, mode, opening, denied);
  if (*status != 0) return nullptr;
  return opening.Release();
}

}  // namespace tblkit

using namespace tblkit;

extern "C" DbfTable* DbfOpen(const char* fileName, int16_t mode, int16_t* status) {
  int16_t ignored;
  if (status == nullptr) status = &ignored;
  bool denied;
  return DbfOpenTable(fileName, mode, status, &denied);
}

extern "C" DbfTable* DbfUse(const char* fileName) {
  int16_t status;
  return DbfOpen(fileName, DBF_OPEN_SHARED, &status);
}

// A close the system refuses returns -1 and keeps the record; a later
// DbfClose of it only releases the record.  The refused close has released
// the descriptor all the same (as close() on Linux does), so nothing is
// closed or written again: the table file's and memo file's descriptor
// numbers, and the table's place in the registry, may by then belong to
// other files and tables.  A refused close of the memo file makes the
// result -1 but does not stop the close.
namespace tblkit {

int16_t DbfCloseTable(DbfTable* table, bool* released) {
  DbfTableState* state = StateOf(table);
  *released = false;
  if (!state->closeRefused) {
    int16_t result = DBF_ERR_FAILED;
    if (table->headerDirty == 0 || DbfWriteHeader(table) == 0) result = 0;
    if (table->indexCount > 0) NdxCloseAll(table);
    bool hasMemo = table->fields != nullptr && DbfHasMemoField(table->fields, table->fieldCount);
    if (hasMemo && OsClose(table->memoFile) != kOsOk) result = DBF_ERR_FAILED;
    DbfUnregister(table);
    state->closeResult = result;
    if (OsClose(table->tableFile) != kOsOk) {
      state->closeRefused = true;
      return DBF_ERR_FAILED;
    }
  }
  const int16_t result = state->closeResult;
  DbfReleaseReadAhead(table);
  ReleaseBuffers(table);
  std::free(StateOf(table));
  *released = true;
  return result;
}

}  // namespace tblkit

extern "C" int16_t DbfClose(DbfTable* table) {
  bool released;
  return DbfCloseTable(table, &released);
}

extern "C" void DbfCloseAll(void) {
  while (DbfRegistryCount() > 0) {
    DbfClose(DbfRegistryTable(static_cast<int16_t>(DbfRegistryCount() - 1)));
  }
}
