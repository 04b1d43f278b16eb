/*
 * A session object lives for one maintenance operation and works directly on the slot's header
 * copy, so page counts raised here are visible to whoever else uses that slot. Begin must return 0
 * before the page calls mean anything. New pages are reserved in memory by AddPage, filled through
 * WriteNode, and recorded in the file by WriteHeader.
 */
#include "index/ndx_edit_session.h"

#include <climits>

#include "index/ndx_page.h"
#include "os/c_file.h"
#include "os/coding.h"
#include "os/os_error.h"
#include "os/range_lock.h"

namespace tblkit {
namespace {

constexpr int64_t kMaintenanceLockByte = DBF_LOCK_BASE;

}  // namespace

NdxEditSession::~NdxEditSession() {
  if (locked_) UnlockRange(index_->indexFile, kMaintenanceLockByte, 1);
}

int16_t NdxEditSession::Begin() {
  // An open that others cannot write has no one to serialize with.
  if (FileOthersMayWrite(index_->indexFile)) {
    if (LockRange(index_->indexFile, kMaintenanceLockByte, 1, DBF_LOCK_TIMEOUT) != kOsOk) {
      return NDX_ERR_WRITE;
    }
    locked_ = true;
  }
  if (!NdxReadPage(index_->indexFile, 0, headerPage_)) return NDX_ERR_READ;
  NdxHeader stored;
  DecodeNdxHeader(headerPage_, &stored);
  NdxHeader& copy = index_->header;
  if (stored.keyLength != copy.keyLength || stored.keyType != copy.keyType ||
      stored.keysPerPage != copy.keysPerPage) {
    return NDX_ERR_READ;
  }
  copy.rootPage = stored.rootPage;
  copy.pageCount = stored.pageCount;
  storedPageCount_ = stored.pageCount;
  // Zero is tested before the range so that a rootless file gets its own result. The copy has
  // already taken the stored root and count by then, even when Begin fails.
  if (copy.rootPage == 0) return NDX_ERR_NULL_PAGE;
  if (copy.rootPage < 1 || copy.rootPage >= copy.pageCount) return NDX_ERR_READ;
  return 0;
}

bool NdxEditSession::ReadNode(int32_t page, NdxNode* node) {
  if (page < 1 || page >= index_->header.pageCount) return false;
  // The page counts as entered even if the read below fails.
  if (!entered_.insert(page).second) return false;
  unsigned char raw[kNdxPageSize];
  if (!NdxReadPage(index_->indexFile, page, raw)) return false;
  return NdxDecodeNode(raw, index_->header.keyLength, node);
}

bool NdxEditSession::AddPage(int32_t* page) {
  if (index_->header.pageCount == INT32_MAX) return false;
  // A page is added at pageCount: only where the file does hold pageCount
  // pages, so that a damaged count never writes far past the file's end.
  if (!countChecked_) {
    // Checked once per session: with pageCount 12, page 11 must exist, and page 12 is handed out.
    // A second check would look for page 12, perhaps not yet written.
    unsigned char last[kNdxPageSize];
    if (!NdxReadPage(index_->indexFile, index_->header.pageCount - 1, last)) return false;
    countChecked_ = true;
  }
  *page = index_->header.pageCount++;
  return true;
}

bool NdxEditSession::WriteNode(int32_t page, const NdxNode& node) {
  unsigned char raw[kNdxPageSize];
  if (!NdxEncodeNode(node, index_->header.keyLength, raw)) return false;
  return NdxWritePage(index_->indexFile, page, raw);
}

bool NdxEditSession::WriteHeader() {
  // Only the count is patched; a changed rootPage in the copy is not stored.
  PutI32(headerPage_ + 4, index_->header.pageCount);
  if (!NdxWritePage(index_->indexFile, 0, headerPage_)) return false;
  storedPageCount_ = index_->header.pageCount;
  return true;
}

}  // namespace tblkit
