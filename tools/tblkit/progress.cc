#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace tool {
namespace {

constexpr int64_t kShownFrom = 1000;  // records
constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::string label, int64_t total)
    : label_(std::move(label)), total_(total), shown_(total >= kShownFrom && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { Finish(); }

void Progress::Update(int64_t done) {
  if (!shown_) return;
  const int percent = static_cast<int>(done * 100 / total_);
  const auto now = std::chrono::steady_clock::now();
  if (percent == lastPercent_ || (drawn_ && now - lastDraw_ < kRedrawEvery && percent < 100)) return;
  lastPercent_ = percent;
  lastDraw_ = now;
  Draw(done);
}

void Progress::Draw(int64_t done) {
  // The literal below must hold at least kBarWidth marks; half done shows 15 of them and 15
  // blanks.
  const int filled = static_cast<int>(done * kBarWidth / total_);
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "##############################",
               kBarWidth - filled, "", lastPercent_);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Finish() {
  if (!drawn_) return;
  // The 8 covers what Draw adds around label and bar: " [", "] " and four characters of
  // percentage.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + kBarWidth + 8, "");
  std::fflush(stderr);
  drawn_ = false;
}

BusyNotice::BusyNotice(const std::string& what, int64_t records)
    : shown_(records >= kShownFrom && isatty(STDERR_FILENO) == 1) {
  if (!shown_) return;
  std::fprintf(stderr, "%s over %lld records...", what.c_str(), static_cast<long long>(records));
  std::fflush(stderr);
}

BusyNotice::~BusyNotice() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

}  // namespace tool
