// A progress bar on standard error for work over many records, drawn only
// when standard error is a terminal and the work is large enough to wait
// for; otherwise silent.
#ifndef TBLKIT_PROGRESS_H
#define TBLKIT_PROGRESS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tool {

class Progress {
 public:
  // `total` units of work over `records` records (the size decides whether
  // the bar is worth showing).
  Progress(std::string label, int64_t total, int64_t records);
  Progress(std::string label, int64_t records) : Progress(std::move(label), records, records) {}
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(int64_t done);
  // Clears the bar.
  void Finish();
  bool shown() const { return shown_; }

 private:
  void Draw(int64_t done);

  std::string label_;
  int64_t total_;
  bool shown_;
  bool drawn_ = false;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point lastDraw_;
};

// Work the library does in one call (an index build, a pack), which reads
// the table from start to end: the bar follows the bytes this process has
// read so far (Linux's /proc/self/io), from a thread that only watches.
// Where that count cannot be read, a line says what runs instead.
class CallProgress {
 public:
  // `bytes`: what the call reads, about (records times record length).
  CallProgress(const std::string& label, int64_t records, int64_t bytes);
  ~CallProgress();
  CallProgress(const CallProgress&) = delete;
  CallProgress& operator=(const CallProgress&) = delete;

 private:
  void Watch();

  Progress bar_;
  int64_t bytes_;
  int64_t start_ = -1;
  bool line_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace tool

#endif  // TBLKIT_PROGRESS_H
