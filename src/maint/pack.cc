// Packing: a table loses its records marked deleted for good.
//
// The pack builds a new table of the same structure beside the old one
// (under a claimed "$$n.DBF" name, through a structure-extended table),
// copies the unmarked records into it in record-number order (and, when
// asked, their memo texts into a new memo file), and then renames the new
// files over the old ones (pack_swap.cc).  Indexes are not touched.
//
// Invariants:
//   1. Nothing changes the table or its memo file before the swap.  Every
//      failure before the commit, the rename of the new table over the old
//      one, (creating, writing, reading, renaming) leaves both as they were,
//      at once or, should undoing the swap fail as well, at the next open;
//      it removes every work file and returns a negative status.
//   2. From the whole-table lock to the end, the pack's own open of the
//      table and of its memo file denies every other open, and the pack
//      starts only when no other open exists (in this or another process).
//      A rename over a file that someone still holds open would leave that
//      process writing into a file nobody reads again.
//   3. At every moment the table's name holds the old table or the new one,
//      and a memo file is never read beside records whose block numbers
//      belong to another memo file, also after a kill: a journal lets the
//      next open finish or undo a swap of two files (pack_swap.cc).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "maint/pack_copy.h"
#include "maint/pack_swap.h"
#include "maint/pack_work.h"
#include "maint/structure.h"
#include "maint/temp_name.h"
#include "memo/memo_name.h"
#include "os/c_file.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "table/dbf_header.h"
#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

// The record count as the file holds it once the lock is held: records a
// holder of the lock appended while the pack waited for it count too.
// Returns false when the header cannot be read or no longer describes the
// table that was opened.
bool RefreshRecordCount(DbfTable* table) {
  unsigned char raw[kDbfHeaderSize];
  if (!OsReadAt(table->tableFile, 0, raw, kDbfHeaderSize)) return false;
  const DbfHeader header = DecodeDbfHeader(raw);
  if (header.headerLength != table->headerLength || header.recordLength != table->recordLength ||
      header.recordCount < 0) {
    return false;
  }
  table->recordCount = header.recordCount;
  return true;
}

// Denies every other open of the table and its memo file, or refuses.
int16_t DenyOtherOpens(PackWork& work) {
  DbfTable* table = work.table_;
  uint32_t r = OsDenyOthers(table->tableFile);
  if (r == kOsOk && HasMemo(table)) {
    r = OsDenyOthers(table->memoFile);
    if (r != kOsOk) OsAllowOthers(table->tableFile);
  }
  if (r == kOsOk) {
    work.denied_ = true;
    return 0;
  }
  return r == kOsSharingViolation ? DBF_ERR_ACCESS_DENIED : DBF_ERR_FAILED;
}

// One structure row per field of `table`, in descriptor order.
int16_t WriteStructureRows(DbfTable* table, DbfTable* structure) {
  for (int16_t i = 0; i < table->fieldCount; ++i) {
    char name[11];
    const char type[2] = {table->fields[i].type, '\0'};
    const double width = table->fields[i].width;
    const double decimals = table->fields[i].decimals;
    std::memset(structure->recordBuffer, ' ', static_cast<size_t>(structure->recordLength));
    if (FldName(table, i, name) != 0 || FldReplace(structure, 0, name) != 0 ||
        FldReplace(structure, 1, type) != 0 || FldReplace(structure, 2, &width) != 0 ||
        FldReplace(structure, 3, &decimals) != 0 || DbfWriteRec(structure, 0) != 0) {
      return DBF_ERR_FAILED;
    }
  }
  return 0;
}

// Whether the new table's records are laid out as the old table's, field
// for field: the structure table carries names of at most 10 characters
// and cuts them at a blank, and a record is copied byte for byte.
bool SameLayout(const DbfTable* a, const DbfTable* b) {
  if (a->fieldCount != b->fieldCount || a->recordLength != b->recordLength) return false;
  for (int16_t i = 0; i < a->fieldCount; ++i) {
    const DbfFieldDesc& x = a->fields[i];
    const DbfFieldDesc& y = b->fields[i];
    if (std::strncmp(x.name, y.name, sizeof x.name) != 0 || x.type != y.type ||
        x.width != y.width || x.decimals != y.decimals) {
      return false;
    }
  }
  return true;
}

// Carries over the header and descriptor bytes that no call of the library
// sets, where other tools keep a code page, flags and field offsets: header
// bytes 12-31, descriptor bytes 12-15 and 18-31, and, with `keepVersion`
// (the records keep the old memo file, or have none), the version byte as
// stored, which tells other tools the memo file's kind.
bool CopyHeaderBytes(DbfTable* from, DbfTable* to, bool keepVersion) {
  const size_t span =
      kDbfHeaderSize + size_t{kDbfDescriptorSize} * static_cast<size_t>(from->fieldCount);
  std::vector<unsigned char> old(span), now(span);
  if (!OsReadAt(from->tableFile, 0, old.data(), static_cast<uint32_t>(span)) ||
      !OsReadAt(to->tableFile, 0, now.data(), static_cast<uint32_t>(span))) {
    return false;
  }
  if (keepVersion) now[0] = old[0];
  std::copy(old.begin() + 12, old.begin() + kDbfHeaderSize, now.begin() + 12);
  for (size_t at = kDbfHeaderSize; at < span; at += kDbfDescriptorSize) {
    std::copy(old.begin() + at + 12, old.begin() + at + 16, now.begin() + at + 12);
    std::copy(old.begin() + at + 18, old.begin() + at + kDbfDescriptorSize, now.begin() + at + 18);
  }
  return OsWriteAt(to->tableFile, 0, now.data(), static_cast<uint32_t>(span));
}

// Creates the new table from the structure table, named while the
// structure table exists, and removes the structure table.
int16_t CreatePackedTable(PackWork& work, const std::string& directory, bool newMemo) {
  const bool memo = HasMemo(work.table_);
  if (int16_t s = DbfTempName(directory, memo, &work.packedName_, &work.packedNumber_); s != 0) {
    return s;
  }
  if (memo) work.packedMemoName_ = TempMemoName(work.packedName_);
  std::vector<DbfFieldDesc> fields;
  if (!ReadStructureRows(work.structure_, &fields)) return DBF_ERR_FAILED;
  int16_t status = 0;
  work.packed_ = DbfCreate(work.packedName_.c_str(), static_cast<int16_t>(fields.size()),
                           fields.data(), &status);
  if (work.packed_ == nullptr) return status != 0 ? status : DBF_ERR_FAILED;
  if (!SameLayout(work.table_, work.packed_) ||
      !CopyHeaderBytes(work.table_, work.packed_, !newMemo)) {
    return DBF_ERR_FAILED;
  }
  int16_t closed = DBF_ERR_FAILED;
  CloseTable(work.structure_, &closed);
  if (closed != 0 || FileDelete(work.structureName_.c_str()) != 0) return DBF_ERR_FAILED;
  work.structureName_.clear();
  return 0;
}

int16_t Pack(PackWork& work, const char* fileName, bool copyMemos) {
  int16_t status = 0;
  bool denied = false;
  work.table_ = DbfOpenTable(fileName, DBF_OPEN_SHARED, &status, &denied);
  // An open that another open denies (an exclusive one, or a pack) is
  // refused as every other open of the table is.
  if (work.table_ == nullptr) return denied ? DBF_ERR_ACCESS_DENIED : status;
  DbfTable* table = work.table_;
  if (int16_t s = DbfLock(table, 0); s != 0) return s;
  if (int16_t s = DenyOtherOpens(work); s != 0) return s;
  if (!RefreshRecordCount(table)) return DBF_ERR_FAILED;

  // A symbolic link keeps naming the table: the new files go beside the
  // files the links name and are renamed over those.
  const std::string target = FileResolvedPath(fileName);
  const std::string memoName = HasMemo(table) ? FileResolvedPath(LocateMemoFile(fileName)) : "";
  const std::string directory = SplitPath(target).directory;
  if (int16_t s = DbfTempName(directory, false, &work.structureName_); s != 0) return s;
  work.structure_ = CreateStructureTable(work.structureName_.c_str(), &status);
  if (work.structure_ == nullptr) return status != 0 ? status : DBF_ERR_FAILED;
  if (int16_t s = WriteStructureRows(table, work.structure_); s != 0) return s;

  const bool memo = HasMemo(table);
  std::unique_ptr<char[]> memoBuffer;
  if (memo && copyMemos) {
    memoBuffer.reset(new (std::nothrow) char[kMemoBufferSize + 1]);
    if (!memoBuffer) return DBF_ERR_NO_MEMORY;
  }
  if (int16_t s = CreatePackedTable(work, directory, memo && copyMemos); s != 0) return s;
  if (int16_t s = CopyRecords(table, work.packed_, memoBuffer.get()); s != 0) return s;
  int16_t closed = DBF_ERR_FAILED;
  CloseTable(work.packed_, &closed);
  if (closed != 0) return DBF_ERR_FAILED;
  // The new files keep the old ones' permission bits, and reach the disk
  // before a rename makes them the table.
  const bool newMemo = memo && copyMemos;
  if (FileCopyPermissions(target.c_str(), work.packedName_.c_str()) != 0 ||
      (newMemo && FileCopyPermissions(memoName.c_str(), work.packedMemoName_.c_str()) != 0) ||
      FileSyncPath(work.packedName_.c_str()) != 0 ||
      (newMemo && FileSyncPath(work.packedMemoName_.c_str()) != 0)) {
    return DBF_ERR_FAILED;
  }

  return newMemo ? ReplaceWithMemo(work, target, memoName) : ReplaceTableOnly(work, target);
}

}  // namespace
}  // namespace tblkit

// Returns 0; the status of DbfOpen; the status of DbfLock (-1) when the
// whole-table lock is not granted within 2000 milliseconds;
// DBF_ERR_ACCESS_DENIED (-51) while another open of the table or its memo
// file exists; DBF_ERR_NO_MEMORY (-50) when the memo buffer cannot be had;
// the status of the failed creation of a work table or work file name; or
// DBF_ERR_FAILED (-1) when a record or memo text cannot be read or written,
// a memo text is 32,767 bytes or longer, or a rename or deletion fails.
// On every failure the table and its memo file are as they were (or left,
// with the journal, for the next open to put back) and no work file
// remains.
extern "C" int16_t DbfPack(const char* fileName, int16_t copyMemos) {
  try {
    tblkit::PackWork work;
    return tblkit::Pack(work, fileName, copyMemos != 0);
  } catch (const std::bad_alloc&) {
    return DBF_ERR_NO_MEMORY;
  }
}
