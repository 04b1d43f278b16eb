// Sorting the work entries of an index build on several threads while the
// build is still reading the table.
//
// The build fills an area of entries in record order.  Each segment of it,
// once complete, is sorted by a worker thread into sort keys while the build
// reads on; when the area is full, the segments are merged into a sorted
// copy of the area, cut into parts that threads merge side by side.  The
// work order is total, so the entries come out exactly as one sort of the
// whole area gives them, however the area is cut: the index file is the
// same byte for byte.
#ifndef TBLKIT_INDEX_NDX_PARALLEL_SORT_H
#define TBLKIT_INDEX_NDX_PARALLEL_SORT_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "index/ndx_work.h"

namespace tblkit {

class NdxParallelSort {
 public:
  // `entries` is the area that will hold `count` entries; it must neither
  // move nor be freed while this object lives.
  NdxParallelSort(const unsigned char* entries, uint32_t count);
  ~NdxParallelSort();
  NdxParallelSort(const NdxParallelSort&) = delete;
  NdxParallelSort& operator=(const NdxParallelSort&) = delete;

  // The first `filled` entries are complete and sort in `order`, which no
  // later call changes: every segment they complete goes to a worker.
  void Filled(uint32_t filled, const NdxWorkOrder& order);

  // All `count` entries are complete and sort in `order`: sorts what is
  // left, waits for the workers and merges.  *sorted receives the entries
  // of the whole area in order.  False when memory ran short.
  bool Finish(const NdxWorkOrder& order, std::vector<unsigned char>* sorted);

 private:
  void Submit(uint32_t segment);
  void Work();
  void SortSegment(uint32_t segment);
  void StopWorkers();
  bool MergeInto(std::vector<unsigned char>* sorted);

  const unsigned char* entries_;
  uint32_t count_;
  uint32_t segmentEntries_;
  uint32_t submitted_ = 0;  // segments handed out so far
  unsigned workerLimit_;
  NdxWorkOrder order_{};
  bool orderSet_ = false;
  std::vector<std::vector<NdxSortKey>> segments_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<uint32_t> queue_;
  bool stopping_ = false;
  bool failed_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_PARALLEL_SORT_H
