#include "index/ndx_shared_read.h"

#include <new>
#include <unordered_map>

#include "index/ndx_format.h"
#include "index/ndx_page.h"
#include "os/c_file.h"
#include "os/os_error.h"
#include "os/range_lock.h"

namespace tblkit {
namespace {

constexpr int64_t kMaintenanceLockByte = DBF_LOCK_BASE;

// Marks by index file; NdxForgetWalkMark on every close of a file.
std::unordered_map<int16_t, NdxWalkMark>& Marks() {
  static std::unordered_map<int16_t, NdxWalkMark> marks;
  return marks;
}

// The root and page count page 0 holds now: another open may have rebuilt
// the tree since the copy was read.
bool TakeStoredRoot(NdxIndex* index) {
  unsigned char page[kNdxPageSize];
  if (!NdxReadPage(index->indexFile, 0, page)) return false;
  NdxHeader stored;
  DecodeNdxHeader(page, &stored);
  NdxHeader& copy = index->header;
  if (stored.keyLength != copy.keyLength || stored.keyType != copy.keyType ||
      stored.keysPerPage != copy.keysPerPage || stored.rootPage < 1 ||
      stored.rootPage >= stored.pageCount) {
    return false;
  }
  copy.rootPage = stored.rootPage;
  copy.pageCount = stored.pageCount;
  return true;
}

}  // namespace

bool NdxOthersMayWrite(const DbfTable* table, const NdxIndex* index) {
  return table->openMode != DBF_OPEN_EXCLUSIVE && FileOthersMayWrite(index->indexFile);
}

NdxReadLock::NdxReadLock(const DbfTable* table, NdxIndex* index)
    : file_(index->indexFile), shared_(NdxOthersMayWrite(table, index)), held_(!shared_) {
  if (!shared_) return;
  locked_ = LockRangeShared(file_, kMaintenanceLockByte, 1, DBF_LOCK_TIMEOUT) == kOsOk;
  held_ = locked_ && TakeStoredRoot(index);
}

NdxReadLock::~NdxReadLock() {
  // The result is dropped: the system refuses a release only for a bad
  // descriptor, and a lock it kept would end with the file's close.
  if (locked_) UnlockRange(file_, kMaintenanceLockByte, 1);
}

NdxWalkMark& NdxWalkMarkOf(const NdxIndex* index) { return Marks()[index->indexFile]; }

void NdxMarkEntry(NdxIndex* index, const unsigned char* key) {
  try {
    NdxWalkMark& mark = Marks()[index->indexFile];
    mark.key.assign(reinterpret_cast<const char*>(key), index->header.keyLength);
    mark.passed.assign(1, index->entryRecord);
    mark.leafHeld = false;
    mark.page = index->currentPage;
    mark.record = index->entryRecord;
  } catch (const std::bad_alloc&) {
    Marks().erase(index->indexFile);
  }
}

void NdxForgetWalkMark(int16_t indexFile) { Marks().erase(indexFile); }

}  // namespace tblkit
