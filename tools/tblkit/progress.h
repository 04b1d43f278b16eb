// A progress bar on standard error for work over many records, drawn only
// when standard error is a terminal and the work is large enough to wait
// for; otherwise silent.
#ifndef TBLKIT_PROGRESS_H
#define TBLKIT_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tool {

class Progress {
 public:
  Progress(std::string label, int64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(int64_t done);
  // Clears the bar.
  void Finish();

 private:
  void Draw(int64_t done);

  std::string label_;
  int64_t total_;
  bool shown_;
  bool drawn_ = false;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point lastDraw_;
};

// Work the library does in one call (an index build) cannot show a bar: a
// terminal is shown a line saying what runs, cleared when it is done.
class BusyNotice {
 public:
  BusyNotice(const std::string& what, int64_t records);
  ~BusyNotice();
  BusyNotice(const BusyNotice&) = delete;
  BusyNotice& operator=(const BusyNotice&) = delete;

 private:
  bool shown_;
};

}  // namespace tool

#endif  // TBLKIT_PROGRESS_H
