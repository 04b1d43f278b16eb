#include "index/ndx_build.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "index/ndx_format.h"
#include "index/ndx_key.h"
#include "index/ndx_page.h"
#include "index/ndx_parallel_sort.h"
#include "index/ndx_work.h"
#include "os/c_file.h"
#include "os/coding.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "os/range_lock.h"
#include "table/dbf_header.h"
#include "table/table_internal.h"

namespace tblkit {
namespace {

// Memory for one in-memory run: the entries, their sorted copy and the
// sort's 24-byte items.
constexpr uint64_t kRunMemoryBytes = 96ull << 20;
constexpr uint32_t kRecordBlockBytes = 256 * 1024;

uint32_t g_runEntriesForTesting = 0;

uint32_t RunEntries(const NdxWorkOrder& order) {
  if (g_runEntriesForTesting != 0) return g_runEntriesForTesting;
  return static_cast<uint32_t>(kRunMemoryBytes / (2u * order.entryBytes + 24u));
}

uint16_t KeyTypeOf(int16_t type, uint16_t keyLength) {
  return (type == 'N' || type == 'D') && keyLength == 8 ? NDX_KEY_NUMERIC : NDX_KEY_CHARACTER;
}

// The work file: created on first use, closed and removed when the build
// ends, however it ends.
class WorkFile {
 public:
  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile() {
    if (handle_ >= 0) {
      FileClose(handle_);
      FileDelete(path_.c_str());
    }
  }
  bool Open() {
    if (handle_ < 0) handle_ = FileCreateTemp(&path_);
    return handle_ >= 0;
  }
  int16_t handle() const { return handle_; }

 private:
  int16_t handle_ = -1;
  std::string path_;
};

// The maintenance byte's exclusive lock, for the rest of a rebuild, on a
// file that other opens may have: no lock for one nobody else can have.
class MaintenanceLock {
 public:
  MaintenanceLock() = default;
  MaintenanceLock(const MaintenanceLock&) = delete;
  MaintenanceLock& operator=(const MaintenanceLock&) = delete;
  ~MaintenanceLock() {
    if (file_ >= 0) UnlockRange(file_, DBF_LOCK_BASE, 1);
  }
  bool Take(int16_t file) {
    if (!FileOthersMayWrite(file)) return true;
    if (LockRange(file, DBF_LOCK_BASE, 1, DBF_LOCK_TIMEOUT) != kOsOk) return false;
    file_ = file;
    return true;
  }

 private:
  int16_t file_ = -1;
};

// Reads the table's records in order, a block at a time, into the record
// buffer.
class RecordReader {
 public:
  explicit RecordReader(DbfTable* table)
      : table_(table),
        length_(static_cast<uint32_t>(table->recordLength)),
        perBlock_(std::max<uint32_t>(1, kRecordBlockBytes / length_)) {}

  // Makes record `record` (the next in order) current.  False when it
  // cannot be read whole.
  bool Next(int32_t record) {
    if (at_ == held_) {
      const int64_t remaining = static_cast<int64_t>(table_->recordCount) - (record - 1);
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(perBlock_, remaining));
      block_.resize(static_cast<size_t>(n) * length_);
      if (!OsReadAt(table_->tableFile, DbfRecordOffset(table_, record), block_.data(),
                    static_cast<uint32_t>(block_.size()))) {
        return false;
      }
      held_ = n;
      at_ = 0;
    }
    std::copy_n(block_.data() + static_cast<size_t>(at_) * length_, length_, table_->recordBuffer);
    table_->currentRecord = record;
    ++at_;
    return true;
  }

 private:
  DbfTable* table_;
  uint32_t length_;
  uint32_t perBlock_;
  std::vector<char> block_;
  uint32_t held_ = 0;
  uint32_t at_ = 0;
};

// Empties the file before it is written again: a provisional header naming
// no root goes over the old one first, then the file is cut to that page.
// From the first write on the old index is gone, but a rebuild that fails
// later still leaves a file naming its key expression, which NdxOpen takes
// and NdxReindex can build again.
bool EmptyFile(int16_t file, const NdxWorkOrder& order, const char* expression, bool* emptied) {
  if (emptied == nullptr) return true;
  unsigned char page[kNdxPageSize];
  EncodeNdxHeader(NdxMakeHeader(0, 0, order.keyLength, order.keyType, expression), page);
  if (!NdxWritePage(file, 0, page)) return false;
  *emptied = true;
  return FileTruncate(file, kNdxPageSize) == 0;
}

// Reads every record and makes its work entry in `area`, which holds them
// all: segments are sorted on worker threads as they complete, and *sorted
// receives the entries in order.  *order gets its key
// type from the first record whose key evaluates.
int16_t ReadAndSortInMemory(DbfTable* table, int32_t count, uint16_t keyLength, const KeyProgram* program,
                            std::vector<unsigned char>& area, NdxWorkOrder* order,
                            std::vector<unsigned char>* sorted) {
  const uint32_t e = order->entryBytes;
  area.resize(static_cast<size_t>(count) * e);
  NdxParallelSort sort(area.data(), static_cast<uint32_t>(count));
  bool typeKnown = false;
  RecordReader reader(table);
  const NdxFieldKey fieldKey(table, program, keyLength);
  unsigned char* at = area.data();
  for (int32_t record = 1; record <= count; ++record, at += e) {
    if (!reader.Next(record)) return DBF_ERR_FAILED;
    const int16_t type = fieldKey.Usable() ? fieldKey.Compute(at) : NdxComputeKey(program, keyLength, true, at);
    PutI32(at + keyLength, record);
    if (!typeKnown && type > 0) {
      order->keyType = KeyTypeOf(type, keyLength);
      typeKnown = true;
    }
    // Entries sort only once the key type is settled.
    if (typeKnown && (record & 1023) == 0) sort.Filled(static_cast<uint32_t>(record), *order);
  }
  return sort.Finish(*order, sorted) ? 0 : DBF_ERR_NO_MEMORY;
}

int16_t Build(DbfTable* table, int16_t file, uint16_t keyLength, const KeyProgram* program,
              const char* expression, uint16_t fallbackKeyType, NdxHeader* written, bool* emptied) {
  if (emptied != nullptr) *emptied = false;
  // Without the whole-table lock another open could rewrite a record under
  // its record lock after the build read it, and the index would name the
  // record under its old key while reporting success: refused instead,
  // before the file changes.
  if (DbfLock(table, 0) != 0) return DBF_ERR_FAILED;
  // Every record the file holds now, also those other processes appended
  // since this table read its count.
  if (!DbfRefreshRecordCount(table, nullptr)) return DBF_ERR_FAILED;
  const int32_t count = table->recordCount > 0 ? table->recordCount : 0;
  NdxWorkOrder order = NdxMakeWorkOrder(keyLength, fallbackKeyType);
  bool typeKnown = false;
  const uint32_t runLimit = RunEntries(order);
  const uint32_t e = order.entryBytes;

  std::vector<unsigned char> area;
  std::vector<unsigned char> sorted;  // the entries of `area` in order, when every entry fits it
  WorkFile work;
  std::vector<NdxRun> runs;
  int64_t spilled = 0;  // bytes of runs in the work file
  auto spill = [&]() -> int16_t {
    const uint32_t n = static_cast<uint32_t>(area.size() / e);
    NdxSortEntries(area.data(), n, order);
    if (!work.Open()) return NDX_ERR_WORK_FILE;
    if (!NdxWriteRun(work.handle(), spilled, area.data(), n, e)) return NDX_ERR_WORK_FILE;
    runs.push_back({spilled, n});
    spilled += static_cast<int64_t>(n) * e;
    area.clear();
    return 0;
  };

  if (count > 0 && static_cast<uint32_t>(count) <= runLimit) {
    if (int16_t s = ReadAndSortInMemory(table, count, keyLength, program, area, &order, &sorted); s != 0) return s;
  } else {
    area.reserve(static_cast<size_t>(std::min<int64_t>(count, runLimit)) * e);
    RecordReader reader(table);
    const NdxFieldKey fieldKey(table, program, keyLength);
    for (int32_t record = 1; record <= count; ++record) {
      if (!reader.Next(record)) return DBF_ERR_FAILED;
      const size_t at = area.size();
      area.resize(at + e);
      const int16_t type = fieldKey.Usable() ? fieldKey.Compute(area.data() + at)
                                             : NdxComputeKey(program, keyLength, true, area.data() + at);
      PutI32(area.data() + at + keyLength, record);
      if (!typeKnown && type > 0) {
        order.keyType = KeyTypeOf(type, keyLength);
        typeKnown = true;
      }
      if (area.size() / e == runLimit && record < count) {
        typeKnown = true;  // runs must all be sorted the same way
        if (int16_t s = spill(); s != 0) return s;
      }
    }
  }

  int16_t status;
  // The last run reaches the work file before the index file is emptied.
  if (!runs.empty()) {
    if (int16_t s = spill(); s != 0) return s;
  }
  // A rebuild in place empties and rewrites a file other opens may be
  // reading or maintaining: under the maintenance byte's exclusive lock, as
  // key maintenance writes (ndx_edit_session.h), so that no search reads
  // pages of a tree half written or of a file cut under it.  A lock that
  // cannot be had leaves the file as it was.
  MaintenanceLock maintenance;
  if (emptied != nullptr && !maintenance.Take(file)) return NDX_ERR_WRITE;
  if (!EmptyFile(file, order, expression, emptied)) return NDX_ERR_WRITE;
  if (count == 0) {
    // No record gives the type: evaluate once for the record buffer as it is.
    std::vector<unsigned char> key(keyLength + 1u);
    const int16_t type = NdxComputeKey(program, keyLength, true, key.data());
    if (type > 0) order.keyType = KeyTypeOf(type, keyLength);
    status = NdxWriteEmpty(file, order, expression);
  } else {
    // One chunk or fewer records: the chain; more: the balanced tree.
    const uint32_t n = static_cast<uint32_t>(count);
    auto write = [&](NdxEntrySource* source) {
      return n <= order.chunkEntries ? NdxWriteChain(file, source, n, order, expression)
                                     : NdxWriteTree(file, source, n, order, expression);
    };
    if (!runs.empty()) {
      NdxMergeSource merge(work.handle(), runs, order);
      status = write(&merge);
    } else {
      // Every entry fitted the area: `sorted` holds them in order.
      NdxMemorySource source(sorted.data(), n, e);
      status = write(&source);
    }
  }
  if (status != 0) return status;
  if (written != nullptr) {
    unsigned char page[kNdxPageSize];
    if (!NdxReadPage(file, 0, page)) return NDX_ERR_READ;
    DecodeNdxHeader(page, written);
  }
  return 0;
}

}  // namespace

int16_t NdxBuild(DbfTable* table, int16_t file, uint16_t keyLength, const KeyProgram* program,
                 const char* expression, uint16_t fallbackKeyType, NdxHeader* written,
                 bool* emptied) {
  try {
    return Build(table, file, keyLength, program, expression, fallbackKeyType, written, emptied);
  } catch (const std::bad_alloc&) {
    return DBF_ERR_NO_MEMORY;
  }
}

void NdxSetBuildRunEntriesForTesting(uint32_t entries) { g_runEntriesForTesting = entries; }

}  // namespace tblkit
