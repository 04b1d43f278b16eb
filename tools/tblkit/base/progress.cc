#include "base/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace tool {
namespace {

constexpr int64_t kShownFrom = 1000;  // records
constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Bytes this process has read through system calls, or -1.
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

}  // namespace

Progress::Progress(std::string label, int64_t total, int64_t records)
    : label_(std::move(label)),
      total_(std::max<int64_t>(total, 1)),
      shown_(records >= kShownFrom && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { Finish(); }

void Progress::Update(int64_t done) {
  if (!shown_) return;
  const int percent = static_cast<int>(std::clamp<int64_t>(done, 0, total_) * 100 / total_);
  const auto now = std::chrono::steady_clock::now();
  if (percent == lastPercent_ || (drawn_ && now - lastDraw_ < kRedrawEvery && percent < 100)) return;
  lastPercent_ = percent;
  lastDraw_ = now;
  Draw(std::clamp<int64_t>(done, 0, total_));
}

void Progress::Draw(int64_t done) {
  const int filled = static_cast<int>(done * kBarWidth / total_);
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "##############################",
               kBarWidth - filled, "", lastPercent_);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + kBarWidth + 8, "");
  std::fflush(stderr);
  drawn_ = false;
}

CallProgress::CallProgress(const std::string& label, int64_t records, int64_t bytes)
    : bar_(label, bytes, records), bytes_(std::max<int64_t>(bytes, 1)) {
  if (!bar_.shown()) return;
  start_ = BytesRead();
  if (start_ < 0) {
    std::fprintf(stderr, "%s over %lld records...", label.c_str(), static_cast<long long>(records));
    std::fflush(stderr);
    line_ = true;
    return;
  }
  watcher_ = std::thread([this] { Watch(); });
}

CallProgress::~CallProgress() {
  if (watcher_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    watcher_.join();
  }
  bar_.Finish();
  if (line_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }
}

void CallProgress::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, kRedrawEvery, [this] { return stop_; })) {
    const int64_t read = BytesRead();
    // The call reads a little more than the records (and writes after):
    // the bar stops short of the end until it returns.
    if (read >= 0) bar_.Update(std::min(read - start_, bytes_ * 99 / 100));
  }
}

}  // namespace tool
