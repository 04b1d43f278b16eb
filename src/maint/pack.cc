// Packing: a table loses its records marked deleted for good.
//
// The pack builds a new table of the same structure beside the old one
// (under a claimed "$$n.DBF" name, through a structure-extended table),
// copies the unmarked records into it in record-number order (and, when
// asked, their memo texts into a new memo file), and then renames the new
// files over the old ones.  Indexes are not touched.
//
// Invariants:
//   1. Nothing changes the table or its memo file before the commit, the
//      rename of the new table over the old one.  Every failure before it
//      (creating, writing, reading, renaming) leaves both exactly as they
//      were, removes every work file and returns a negative status.
//   2. From the whole-table lock to the end, the pack's own open of the
//      table and of its memo file denies every other open, and the pack
//      starts only when no other open exists (in this or another process).
//      A rename over a file that someone still holds open would leave that
//      process writing into a file nobody reads again.
//   3. At every moment the table's name holds the old table or the new one,
//      and a memo file is never reachable beside records whose block
//      numbers belong to another memo file (see ReplaceWithMemo).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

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

constexpr int16_t kMemoBufferSize = 32767;  // MemoRead's size; the buffer has one byte more

// Closes a table; *result (when given) becomes 0, or -1 when the header
// write-back or a close failed.  A close the system refused keeps the
// record, and one more close releases it.
void CloseTable(DbfTable*& table, int16_t* result = nullptr) {
  if (table == nullptr) return;
  bool released = false;
  int16_t r = DbfCloseTable(table, &released);
  if (!released) {
    DbfCloseTable(table, &released);
    r = DBF_ERR_FAILED;
    if (!released) return;  // the record stays
  }
  if (result != nullptr) *result = r;
  table = nullptr;
}

bool HasMemo(const DbfTable* table) { return DbfHasMemoField(table->fields, table->fieldCount); }

// The files and tables of one pack.  Destruction closes the work tables,
// deletes every work file (before the commit; after it, the backup and its
// placeholder) and closes the old table.
class PackWork {
 public:
  ~PackWork() {
    CloseTable(structure_);
    CloseTable(packed_);
    if (!committed_) {
      DeleteIf(structureName_);
      DeleteIf(packedName_);
      DeleteIf(packedMemoName_);
    }
    if (!keepBackup_) DeleteIf(backupMemoName_);
    DeleteIf(backupName_);
    if (denied_) {
      // Should closing a descriptor fail, the open left behind denies
      // nobody.
      OsAllowOthers(table_->tableFile);
      if (HasMemo(table_)) OsAllowOthers(table_->memoFile);
    }
    CloseTable(table_);
  }

  DbfTable* table_ = nullptr;      // the table, opened by the pack
  DbfTable* structure_ = nullptr;  // the structure table
  DbfTable* packed_ = nullptr;     // the new table
  std::string structureName_, packedName_, packedMemoName_, backupName_, backupMemoName_;
  bool committed_ = false;
  bool keepBackup_ = false;  // the backup holds the only copy of the old memo file
  bool denied_ = false;      // the open of table_ denies every other open

 private:
  static void DeleteIf(std::string& name) {
    if (!name.empty() && FileDelete(name.c_str()) == 0) name.clear();
  }
};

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
  if (int16_t s = DbfTempName(directory, memo, &work.packedName_); s != 0) return s;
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

// Copies the memo texts of the old table's record `record` to the new
// table's record `target`.  A text MemoRead would cut (32,767 bytes or
// more), or one that cannot be read, fails the pack rather than lose text.
int16_t CopyMemos(DbfTable* table, int32_t record, DbfTable* packed, int32_t target, char* buffer) {
  for (int16_t f = 0; f < table->fieldCount; ++f) {
    if (table->fields[f].type != 'M') continue;
    const int16_t length = MemoRead(table, f, record, buffer, kMemoBufferSize);
    if (length < 0 || length >= kMemoBufferSize) return DBF_ERR_FAILED;
    if (length > 0 && MemoWrite(packed, f, target, buffer, length) != length) return DBF_ERR_FAILED;
  }
  return 0;
}

// Blanks the memo fields of one record image of `packed`'s layout; true
// when one of them held more than blanks (a block number to copy from).
bool BlankMemoFields(const DbfTable* packed, char* record) {
  bool named = false;
  for (int16_t f = 0; f < packed->fieldCount; ++f) {
    if (packed->fields[f].type != 'M') continue;
    char* field = record + (packed->fieldPointers[f] - packed->recordBuffer);
    const size_t width = static_cast<size_t>(packed->fields[f].width);
    named =
        named || std::any_of(field, field + width, [](char c) { return c != ' ' && c != '\0'; });
    std::memset(field, ' ', width);
  }
  return named;
}

constexpr size_t kCopyChunkBytes = 256 * 1024;

// Appends every unmarked record of the old table to the new one, in
// record-number order, reading and writing many records at a time; the new
// table is the pack's own, so nothing else appends to it meanwhile.  The
// count reaches its header when it is closed.  With `memoBuffer`, the memo
// fields are blanked and the texts then copied record by record, in record
// order, so the new memo file holds them one after another.
int16_t CopyRecords(DbfTable* table, DbfTable* packed, char* memoBuffer) {
  const size_t length = static_cast<size_t>(table->recordLength);
  const int32_t perChunk = static_cast<int32_t>(std::max<size_t>(1, kCopyChunkBytes / length));
  std::vector<char> in(static_cast<size_t>(perChunk) * length);
  std::vector<char> out(in.size());
  // Old and new record numbers of the records whose memo texts are copied.
  std::vector<std::pair<int32_t, int32_t>> memos;
  int32_t written = 0;
  // 64-bit: the step past a count near INT32_MAX must not overflow.
  for (int64_t from = 1; from <= table->recordCount; from += perChunk) {
    const int32_t first = static_cast<int32_t>(from);
    const int32_t count =
        static_cast<int32_t>(std::min<int64_t>(perChunk, table->recordCount - from + 1));
    const size_t bytes = static_cast<size_t>(count) * length;
    if (!OsReadAt(table->tableFile, DbfRecordOffset(table, first), in.data(),
                  static_cast<uint32_t>(bytes))) {
      return DBF_ERR_FAILED;
    }
    size_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      const char* record = in.data() + static_cast<size_t>(i) * length;
      if (record[0] == kDbfDeletedFlag) continue;
      std::memcpy(out.data() + kept, record, length);
      if (memoBuffer != nullptr && BlankMemoFields(packed, out.data() + kept)) {
        memos.emplace_back(first + i, written + static_cast<int32_t>(kept / length) + 1);
      }
      kept += length;
    }
    if (kept > 0 && !OsWriteAt(packed->tableFile, DbfRecordOffset(packed, written + 1), out.data(),
                               static_cast<uint32_t>(kept))) {
      return DBF_ERR_FAILED;
    }
    written += static_cast<int32_t>(kept / length);
  }
  if (written > 0) {
    const char end = kDbfEndOfFile;
    if (!OsWriteAt(packed->tableFile, DbfRecordOffset(packed, written + 1), &end, 1))
      return DBF_ERR_FAILED;
    packed->recordCount = written;
    packed->headerDirty = 1;
  }
  for (const auto& [from, to] : memos) {
    if (CopyMemos(table, from, packed, to, memoBuffer) != 0) return DBF_ERR_FAILED;
  }
  return 0;
}

// Replacement when the table keeps its memo file (no memo fields, or memo
// texts not copied): the new records keep the old block numbers, so the
// new memo file goes first, and the one rename of the table is the commit.
int16_t ReplaceTableOnly(PackWork& work, const char* fileName) {
  if (!work.packedMemoName_.empty()) {
    if (FileDelete(work.packedMemoName_.c_str()) != 0) return DBF_ERR_FAILED;
    work.packedMemoName_.clear();
  }
  if (FileRename(work.packedName_.c_str(), fileName) != 0) return DBF_ERR_FAILED;
  work.committed_ = true;
  return 0;
}

// Replacement of the table and its memo file.  Two renames cannot happen at
// once, so the order matters:
//   1. the old memo file is renamed aside to a claimed backup name;
//   2. the new memo file is renamed to the memo file's name;
//   3. the new table is renamed over the table: the commit.
// Between 1 and 3 the table's name still holds the old table beside a
// missing or new memo file, but that moment cannot be reached by an open:
// the pack's own open of the old table denies every other open of it, and
// an open starts with the table file.  After 3 the name holds the new table
// beside its own memo file.  The table is renamed last because it is the
// file an open reaches first; the reverse order would leave the new table
// openable beside the old memo file.  A failure of 2 or 3 renames the
// backup back (over the new memo file, if it got there).  Should that fail
// too, the backup is kept, holding the old memo file, and a new memo file
// under the memo file's name is deleted: the table then opens with
// DBF_ERR_NO_MEMO_FILE rather than beside another table's memo texts.  The
// status is negative in both cases.
int16_t ReplaceWithMemo(PackWork& work, const char* fileName, const std::string& memoName,
                        const std::string& directory) {
  if (int16_t s = DbfTempName(directory, true, &work.backupName_); s != 0) return s;
  work.backupMemoName_ = TempMemoName(work.backupName_);
  if (FileRename(memoName.c_str(), work.backupMemoName_.c_str()) != 0) return DBF_ERR_FAILED;
  work.keepBackup_ = true;
  bool newMemoInPlace = false;
  if (FileRename(work.packedMemoName_.c_str(), memoName.c_str()) == 0) {
    work.packedMemoName_.clear();
    newMemoInPlace = true;
    if (FileRename(work.packedName_.c_str(), fileName) == 0) {
      work.committed_ = true;
      work.keepBackup_ = false;
      return 0;
    }
  }
  if (FileRename(work.backupMemoName_.c_str(), memoName.c_str()) == 0) {
    work.keepBackup_ = false;
    work.backupMemoName_.clear();
  } else if (newMemoInPlace) {
    FileDelete(memoName.c_str());
  }
  return DBF_ERR_FAILED;
}

int16_t Pack(PackWork& work, const char* fileName, bool copyMemos) {
  int16_t status = 0;
  work.table_ = DbfOpen(fileName, DBF_OPEN_SHARED, &status);
  if (work.table_ == nullptr) return status;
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

  const int16_t replaced = newMemo ? ReplaceWithMemo(work, target.c_str(), memoName, directory)
                                   : ReplaceTableOnly(work, target.c_str());
  // The renames themselves reach the disk with the directory; the table is
  // packed whether or not this succeeds.
  if (replaced == 0) FileSyncPath(directory.empty() ? "." : directory.c_str());
  return replaced;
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
// On every failure the table and its memo file are as they were and no
// work file remains.
extern "C" int16_t DbfPack(const char* fileName, int16_t copyMemos) {
  try {
    tblkit::PackWork work;
    return tblkit::Pack(work, fileName, copyMemos != 0);
  } catch (const std::bad_alloc&) {
    return DBF_ERR_NO_MEMORY;
  }
}
