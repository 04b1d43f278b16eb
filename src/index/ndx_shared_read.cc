#include "index/ndx_shared_read.h"

#include <new>
#include <unordered_map>
#include <utility>

#include "index/ndx_key.h"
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

}  // namespace

NdxReadLock::NdxReadLock(const NdxIndex* index)
    : file_(index->indexFile), shared_(FileOthersMayWrite(index->indexFile)), held_(!shared_) {
  if (!shared_) return;
  locked_ = LockRangeShared(file_, kMaintenanceLockByte, 1, DBF_LOCK_TIMEOUT) == kOsOk;
  held_ = locked_;
}

NdxReadLock::~NdxReadLock() {
  // A release that fails leaves a shared lock, which only delays writers
  // until the file is closed; there is nothing better to do here.
  if (locked_) UnlockRange(file_, kMaintenanceLockByte, 1);
}

NdxWalkMark* NdxWalkMarkFor(const NdxIndex* index) {
  auto it = Marks().find(index->indexFile);
  if (it == Marks().end()) return nullptr;
  NdxWalkMark& mark = it->second;
  if (mark.page != index->currentPage || mark.record != index->entryRecord ||
      index->entryRecord < 1) {
    return nullptr;
  }
  return &mark;
}

void NdxMarkEntry(NdxIndex* index, const unsigned char* key, bool forward, bool fresh) {
  try {
    NdxWalkMark& mark = Marks()[index->indexFile];
    const size_t length = index->header.keyLength;
    if (fresh || mark.forward != forward || mark.key.size() != length ||
        NdxCompareKeys(mark.key.data(), key, index->header.keyLength, index->header.keyType) != 0) {
      mark.key.assign(reinterpret_cast<const char*>(key), length);
      mark.forward = forward;
      mark.passed.clear();
    }
    mark.passed.push_back(index->entryRecord);
    mark.page = index->currentPage;
    mark.record = index->entryRecord;
  } catch (const std::bad_alloc&) {
    Marks().erase(index->indexFile);
  }
}

void NdxKeepWalkMark(NdxIndex* index, const std::string& key, bool forward,
                     std::vector<int32_t> passed) {
  try {
    NdxWalkMark& mark = Marks()[index->indexFile];
    mark.key = key;
    mark.forward = forward;
    mark.passed = std::move(passed);
    mark.page = index->currentPage;
    mark.record = index->entryRecord;
  } catch (const std::bad_alloc&) {
    Marks().erase(index->indexFile);
  }
}

void NdxForgetWalkMark(int16_t indexFile) { Marks().erase(indexFile); }

}  // namespace tblkit
