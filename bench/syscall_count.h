// Counts the system calls this process (and threads it starts) makes between
// Start and Stop, through the kernel's raw_syscalls:sys_enter tracepoint.
// Needs the right to open tracepoint events (root, or perf_event_paranoid at
// -1); without it Available() is false and the count reads as -1.
#ifndef TBLKIT_BENCH_SYSCALL_COUNT_H
#define TBLKIT_BENCH_SYSCALL_COUNT_H

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bench {

class SyscallCount {
 public:
  SyscallCount() {
    long id = TracepointId();
    if (id < 0) return;
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = static_cast<uint64_t>(id);
    attr.disabled = 1;
    attr.inherit = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~SyscallCount() {
    if (fd_ >= 0) close(fd_);
  }
  SyscallCount(const SyscallCount&) = delete;
  SyscallCount& operator=(const SyscallCount&) = delete;

  bool Available() const { return fd_ >= 0; }
  void Start() {
    if (fd_ < 0) return;
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  // The calls since Start, the two ioctls of Start and Stop included; -1
  // when counting is not available.
  int64_t Stop() {
    if (fd_ < 0) return -1;
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    uint64_t value = 0;
    if (read(fd_, &value, sizeof value) != sizeof value) return -1;
    return static_cast<int64_t>(value);
  }

 private:
  static long TracepointId() {
    for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
      if (FILE* f = std::fopen(path, "r")) {
        long id = -1;
        if (std::fscanf(f, "%ld", &id) != 1) id = -1;
        std::fclose(f);
        if (id >= 0) return id;
      }
    }
    return -1;
  }

  int fd_ = -1;
};

}  // namespace bench

#endif  // TBLKIT_BENCH_SYSCALL_COUNT_H
