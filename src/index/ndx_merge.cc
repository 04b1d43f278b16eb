// Sorted runs in the work file and their k-way merge.
//
// The merge keeps a binary heap of the runs that still have a head entry,
// ordered by NdxCompareWork on the heads (ties, which the total order only
// allows for repeated record numbers, go to the earlier run).  Each run is
// read sequentially through its own buffer, so the merge costs one read per
// buffer, not per entry.
#include <algorithm>
#include <cstring>

#include "index/ndx_work.h"
#include "os/c_file.h"

namespace tblkit {
namespace {

constexpr uint32_t kRunBufferBytes = 64 * 1024;

}  // namespace

int NdxMemorySource::Next(const unsigned char** entry) {
  if (left_ == 0) return 0;
  *entry = at_;
  at_ += entryBytes_;
  --left_;
  return 1;
}

bool NdxWriteRun(int16_t workFile, int64_t offset, const unsigned char* entries, uint32_t count,
                 uint32_t entryBytes) {
  if (FileSeek(workFile, offset) < 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(count) * entryBytes;
  uint64_t done = 0;
  while (done < bytes) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(bytes - done, 1u << 30));
    if (FileWrite(workFile, entries + done, piece) != static_cast<int32_t>(piece)) return false;
    done += piece;
  }
  return true;
}

NdxMergeSource::NdxMergeSource(int16_t workFile, std::vector<NdxRun> runs,
                               const NdxWorkOrder& order)
    : workFile_(workFile), runSpans_(std::move(runs)), order_(order) {}

bool NdxMergeSource::Refill(RunState& run) {
  const uint32_t e = order_.entryBytes;
  const uint32_t room = static_cast<uint32_t>(run.buffer.size()) / e;
  const uint32_t n = std::min(room, run.unread);
  run.at = 0;
  run.buffered = 0;
  if (n == 0) return true;
  if (FileSeek(workFile_, run.nextOffset) < 0) return false;
  const uint32_t bytes = n * e;
  if (FileRead(workFile_, run.buffer.data(), bytes) != static_cast<int32_t>(bytes)) return false;
  run.nextOffset += bytes;
  run.unread -= n;
  run.buffered = n;
  return true;
}

bool NdxMergeSource::HeadComesAfter(uint32_t a, uint32_t b) const {
  const uint32_t e = order_.entryBytes;
  const unsigned char* ha = runs_[a].buffer.data() + static_cast<size_t>(runs_[a].at) * e;
  const unsigned char* hb = runs_[b].buffer.data() + static_cast<size_t>(runs_[b].at) * e;
  int c = NdxCompareWork(order_, ha, hb);
  if (c != 0) return c > 0;
  return a > b;
}

bool NdxMergeSource::Start() {
  started_ = true;
  const uint32_t e = order_.entryBytes;
  const uint32_t bufferEntries = std::max<uint32_t>(1, kRunBufferBytes / e);
  runs_.resize(runSpans_.size());
  for (size_t r = 0; r < runSpans_.size(); ++r) {
    RunState& run = runs_[r];
    run.nextOffset = runSpans_[r].offset;
    run.unread = runSpans_[r].count;
    run.buffer.resize(static_cast<size_t>(std::min(bufferEntries, std::max<uint32_t>(1, run.unread))) * e);
    if (!Refill(run)) return false;
    if (run.buffered > 0) heap_.push_back(static_cast<uint32_t>(r));
  }
  auto heapOrder = [this](uint32_t a, uint32_t b) { return HeadComesAfter(a, b); };
  std::make_heap(heap_.begin(), heap_.end(), heapOrder);
  return true;
}

int NdxMergeSource::Next(const unsigned char** entry) {
  if (failed_) return -1;
  auto heapOrder = [this](uint32_t a, uint32_t b) { return HeadComesAfter(a, b); };
  if (!started_) {
    if (!Start()) {
      failed_ = true;
      return -1;
    }
  } else if (lastRun_ >= 0) {
    // Advance the run delivered last, then put it back among the heads.
    RunState& run = runs_[static_cast<size_t>(lastRun_)];
    if (++run.at == run.buffered && !Refill(run)) {
      failed_ = true;
      return -1;
    }
    if (run.buffered > 0) {
      heap_.push_back(static_cast<uint32_t>(lastRun_));
      std::push_heap(heap_.begin(), heap_.end(), heapOrder);
    }
    lastRun_ = -1;
  }
  if (heap_.empty()) return 0;
  std::pop_heap(heap_.begin(), heap_.end(), heapOrder);
  const uint32_t r = heap_.back();
  heap_.pop_back();
  lastRun_ = static_cast<int32_t>(r);
  *entry = runs_[r].buffer.data() + static_cast<size_t>(runs_[r].at) * order_.entryBytes;
  return 1;
}

}  // namespace tblkit
