/*
 * Forks a child joined to the parent by two pipes, over which the two pace each other with single
 * bytes. Sends and receives on both sides go through the same two byte helpers, which report
 * trouble as false. pid_ tells Wait and the destructor whether a child is left to reap.
 */
#include "support/forked_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

bool WriteByte(int fd, char c) {
  for (;;) {
    ssize_t n = write(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool ReadByte(int fd, char* c, int timeoutMs) {
  struct pollfd p = {fd, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // At end of pipe poll reports the descriptor ready and read returns 0, which gives false like
    // a time-out.
    return read(fd, c, 1) == 1;
  }
}

}  // namespace

bool ParentEnd::Send(char c) { return WriteByte(out_, c); }
bool ParentEnd::Receive(char* c, int timeoutMs) { return ReadByte(in_, c, timeoutMs); }

ForkedChild::ForkedChild(std::function<int(ParentEnd&)> body) {
  int down[2], up[2];
  if (pipe(down) != 0) throw std::runtime_error("pipe failed");
  if (pipe(up) != 0) {
    close(down[0]);
    close(down[1]);
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child drops its copies of the parent's ends; a write end left open here would keep it
    // from seeing end of pipe when the parent goes.
    close(down[1]);
    close(up[0]);
    ParentEnd link(down[0], up[1]);
    int code = 100;
    try {
      code = body(link);
    } catch (...) {
      code = 101;
    }
    // _exit skips the exit handlers and the stdio buffers inherited from the parent, whose
    // contents would otherwise be written twice.
    _exit(code);
  }
  close(down[0]);
  close(up[1]);
  toChild_ = down[1];
  fromChild_ = up[0];
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (toChild_ >= 0) close(toChild_);
  if (fromChild_ >= 0) close(fromChild_);
}

bool ForkedChild::Send(char c) { return WriteByte(toChild_, c); }
bool ForkedChild::Receive(char* c, int timeoutMs) { return ReadByte(fromChild_, c, timeoutMs); }

bool ForkedChild::Expect(char expected, int timeoutMs) {
  char c = 0;
  return Receive(&c, timeoutMs) && c == expected;
}

int ForkedChild::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the number may pass to another process; clearing it keeps the destructor from
      // killing that one.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool AwaitParent(ParentEnd& parent, char c) {
  char got = 0;
  return parent.Receive(&got, kChildWaitMs) && got == c;
}

}  // namespace testing_support
