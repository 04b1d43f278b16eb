// The writes of one insertion, made in the order that keeps the tree sound
// after every prefix of them (the reasons are at the top of ndx_insert.cc):
//   1. new pages, at pageCount and after (nothing leads to them yet);
//   2. the header with the raised pageCount, when pages were added;
//   3. pages rewritten in place, in the order they were planned.
// The results of page writes are checked, and a plan stops at the first one
// that fails.
#ifndef TBLKIT_INDEX_NDX_WRITE_PLAN_H
#define TBLKIT_INDEX_NDX_WRITE_PLAN_H

#include <cstdint>
#include <utility>
#include <vector>

#include "index/ndx_edit_session.h"
#include "index/ndx_node.h"

namespace tblkit {

class WritePlan {
 public:
  explicit WritePlan(NdxEditSession* session) : session_(session) {}

  // The next page number (session AddPage); when there is none, the header
  // copy's pageCount goes back to the file's, undoing the plan's pages.
  bool AddPage(int32_t* page) {
    if (session_->AddPage(page)) return true;
    session_->index()->header.pageCount = session_->storedPageCount();
    return false;
  }
  void AddNew(int32_t page, NdxNode node) { newPages_.emplace_back(page, std::move(node)); }
  void AddInPlace(int32_t page, NdxNode node) { inPlace_.emplace_back(page, std::move(node)); }

  // Writes the plan; when it fails before the header was written, the
  // header copy's pageCount goes back to the file's.
  bool Commit() {
    if (Write()) return true;
    session_->index()->header.pageCount = session_->storedPageCount();
    return false;
  }

 private:
  bool Write() const {
    for (const auto& [page, node] : newPages_) {
      if (!session_->WriteNode(page, node)) return false;
    }
    if (!newPages_.empty() && !session_->WriteHeader()) return false;
    for (const auto& [page, node] : inPlace_) {
      if (!session_->WriteNode(page, node)) return false;
    }
    return true;
  }

  NdxEditSession* session_;
  std::vector<std::pair<int32_t, NdxNode>> newPages_;
  std::vector<std::pair<int32_t, NdxNode>> inPlace_;
};

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_WRITE_PLAN_H
