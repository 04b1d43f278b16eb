#include "index/ndx_parallel_sort.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace tblkit {
namespace {

// Segments smaller than this are not worth a thread's while.
constexpr uint32_t kMinSegmentEntries = 16384;
// Worker threads at most, besides the thread that reads the table.
constexpr unsigned kMaxWorkers = 7;

unsigned WorkerLimit() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(kMaxWorkers, cores - 1);
}

}  // namespace

NdxParallelSort::NdxParallelSort(const unsigned char* entries, uint32_t count)
    : entries_(entries), count_(count), workerLimit_(WorkerLimit()) {
  // About two segments per thread, so that the last one to complete, which
  // no reading overlaps, is small.
  const uint64_t parts = 2ull * (workerLimit_ + 1);
  segmentEntries_ = std::max<uint32_t>(kMinSegmentEntries, static_cast<uint32_t>((count + parts - 1) / parts));
  segments_.resize(count == 0 ? 0 : (count + segmentEntries_ - 1) / segmentEntries_);
  if (segments_.size() < 2) workerLimit_ = 0;
  workers_.reserve(workerLimit_);
}

NdxParallelSort::~NdxParallelSort() { StopWorkers(); }

void NdxParallelSort::Filled(uint32_t filled, const NdxWorkOrder& order) {
  // Set once, before any worker reads it.
  if (!orderSet_) {
    order_ = order;
    orderSet_ = true;
  }
  while (submitted_ < segments_.size() &&
         std::min<uint64_t>(count_, static_cast<uint64_t>(submitted_ + 1) * segmentEntries_) <= filled) {
    Submit(submitted_++);
  }
}

void NdxParallelSort::Submit(uint32_t segment) {
  if (workers_.size() < workerLimit_) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      workerLimit_ = static_cast<unsigned>(workers_.size());  // the system gives no more threads
    }
  }
  if (workers_.empty()) {
    SortSegment(segment);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(segment);
  }
  wake_.notify_one();
}

void NdxParallelSort::Work() {
  for (;;) {
    uint32_t segment;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      segment = queue_.front();
      queue_.pop_front();
    }
    SortSegment(segment);
  }
}

void NdxParallelSort::SortSegment(uint32_t segment) {
  const uint32_t first = segment * segmentEntries_;
  const uint32_t n = std::min(segmentEntries_, count_ - first);
  try {
    NdxSortedKeys(entries_, first, n, order_, &segments_[segment]);
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
  }
}

void NdxParallelSort::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

bool NdxParallelSort::Finish(const NdxWorkOrder& order, std::vector<unsigned char>* sorted) {
  Filled(count_, order);
  StopWorkers();  // the workers empty the queue before they stop
  if (failed_) return false;
  return MergeInto(sorted);
}

// The merge is cut into parts by splitter keys sampled from the segments:
// part p takes, from every segment, the keys from the (p-1)th splitter
// (included) to the pth (excluded), so its entries all sort after those of
// part p - 1, and its place in the output is the sum of the earlier parts'
// sizes.  Each part is merged and copied out on a thread of its own.
bool NdxParallelSort::MergeInto(std::vector<unsigned char>* sorted) {
  const uint32_t e = order_.entryBytes;
  sorted->resize(static_cast<size_t>(count_) * e);
  if (count_ == 0) return true;
  const NdxSortKeyLess less(entries_, order_);
  const size_t k = segments_.size();
  const uint32_t parts = std::max<uint32_t>(1, std::min<uint32_t>(workerLimit_ + 1, count_ / kMinSegmentEntries));

  std::vector<NdxSortKey> splitters;
  if (parts > 1) {
    std::vector<NdxSortKey> samples;
    for (const std::vector<NdxSortKey>& segment : segments_) {
      const size_t step = std::max<size_t>(1, segment.size() / (16 * parts));
      for (size_t i = step / 2; i < segment.size(); i += step) samples.push_back(segment[i]);
    }
    std::sort(samples.begin(), samples.end(), less);
    for (uint32_t p = 1; p < parts; ++p) splitters.push_back(samples[samples.size() * p / parts]);
  }
  // bounds[p * (k + 1) + s]: where part p starts in segment s; row `parts`
  // holds the segments' ends.
  std::vector<size_t> bounds((parts + 1) * k);
  for (size_t s = 0; s < k; ++s) {
    const std::vector<NdxSortKey>& segment = segments_[s];
    bounds[s] = 0;
    for (uint32_t p = 1; p < parts; ++p) {
      bounds[p * k + s] = static_cast<size_t>(
          std::lower_bound(segment.begin(), segment.end(), splitters[p - 1], less) - segment.begin());
    }
    bounds[parts * k + s] = segment.size();
  }
  std::vector<size_t> outputs(parts + 1, 0);
  for (uint32_t p = 0; p < parts; ++p) {
    size_t n = 0;
    for (size_t s = 0; s < k; ++s) n += bounds[(p + 1) * k + s] - bounds[p * k + s];
    outputs[p + 1] = outputs[p] + n;
  }

  unsigned char* out = sorted->data();
  auto mergePart = [&](uint32_t p) {
    // A heap of the segments that still have keys in this part, the one
    // whose next key sorts first on top.
    std::vector<size_t> at(k), end(k);
    std::vector<uint32_t> heap;
    for (size_t s = 0; s < k; ++s) {
      at[s] = bounds[p * k + s];
      end[s] = bounds[(p + 1) * k + s];
      if (at[s] < end[s]) heap.push_back(static_cast<uint32_t>(s));
    }
    auto after = [&](uint32_t a, uint32_t b) { return less(segments_[b][at[b]], segments_[a][at[a]]); };
    std::make_heap(heap.begin(), heap.end(), after);
    unsigned char* to = out + outputs[p] * e;
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), after);
      const uint32_t s = heap.back();
      std::memcpy(to, entries_ + static_cast<size_t>(segments_[s][at[s]].position) * e, e);
      to += e;
      if (++at[s] < end[s]) {
        std::push_heap(heap.begin(), heap.end(), after);
      } else {
        heap.pop_back();
      }
    }
  };

  std::vector<std::thread> mergers;
  mergers.reserve(parts);  // so that starting a merger never reallocates
  bool failed = false;
  std::mutex failure;
  auto guarded = [&](uint32_t p) {
    try {
      mergePart(p);
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(failure);
      failed = true;
    }
  };
  for (uint32_t p = 1; p < parts; ++p) {
    try {
      mergers.emplace_back(guarded, p);
    } catch (const std::system_error&) {
      guarded(p);  // no thread to be had: this one merges the part
    }
  }
  guarded(0);
  for (std::thread& t : mergers) t.join();
  return !failed;
}

}  // namespace tblkit
