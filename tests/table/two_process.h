// A second process for tests of locks and shared appends.  The child runs a
// function and exits with its result; parent and child exchange single bytes
// over two pipes, and every wait on either side is bounded, so a test that
// goes wrong fails instead of hanging.  The child must open its own tables:
// the descriptors it inherits share their locks with the parent's.
#ifndef TBLKIT_TESTS_TABLE_TWO_PROCESS_H
#define TBLKIT_TESTS_TABLE_TWO_PROCESS_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// One end of the byte channel between the two processes.
class Channel {
 public:
  Channel(int in, int out) : in_(in), out_(out) {}
  bool Send(char c) const { return write(out_, &c, 1) == 1; }
  // True when `c` arrives within timeoutMs.
  bool Expect(char c, int timeoutMs = 20000) const {
    struct pollfd p = {in_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    char got = 0;
    return read(in_, &got, 1) == 1 && got == c;
  }

 private:
  int in_, out_;
};

class ChildProcess {
 public:
  // Forks; the child runs body(channel) and _exits with its result.
  explicit ChildProcess(const std::function<int(const Channel&)>& body) {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      int result = body(Channel(toChild[0], toParent[1]));
      _exit(result);
    }
    close(toChild[0]);
    close(toParent[1]);
    in_ = toParent[0];
    out_ = toChild[1];
  }
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  Channel channel() const { return Channel(in_, out_); }

  // The child's exit code, or -1 when it does not end within timeoutMs (it
  // is then killed) or ends by a signal.
  int Wait(int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (r < 0 || std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool reaped_ = false;
};

}  // namespace testing_support

#endif  // TBLKIT_TESTS_TABLE_TWO_PROCESS_H
