/*
 * Checks page numbers and page contents for one walk; Read and Enter share no state, so a walk
 * needs both calls.
 */
#include "index/ndx_reader.h"

#include "index/ndx_format.h"
#include "index/ndx_page.h"

namespace tblkit {

NdxPageReader::NdxPageReader(const NdxIndex* index)
    : index_(index), pageLimit_(index->header.pageCount) {}

bool NdxPageReader::InRange(int32_t page) {
  if (page < 1) return false;
  if (page < pageLimit_) return true;
  if (!limitRefreshed_) {
    // Set before the read, so a failed header read is not tried again.
    limitRefreshed_ = true;
    unsigned char header[kNdxPageSize];
    if (NdxReadPage(index_->indexFile, 0, header)) {
      NdxHeader onFile;
      DecodeNdxHeader(header, &onFile);
      // The limit only grows: with 10 in the copy and 12 on file, page 11 passes, page 12 does
      // not.
      if (onFile.pageCount > pageLimit_) pageLimit_ = onFile.pageCount;
    }
  }
  return page < pageLimit_;
}

bool NdxPageReader::Read(int32_t page, unsigned char* buffer) {
  if (!InRange(page)) return false;
  if (!NdxReadPage(index_->indexFile, page, buffer)) return false;
  return NdxPageView(buffer, index_->header.keyLength).Valid();
}

// Makes no range check; a page stays entered even if its Read fails.
bool NdxPageReader::Enter(int32_t page) { return entered_.insert(page).second; }

}  // namespace tblkit
