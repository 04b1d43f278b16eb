// A forked child process for tests of behaviour between processes, with a
// pipe each way and every wait bounded.
//
// The child runs `body` and ends with _exit(body's result), so nothing of
// the test framework runs twice.  The destructor kills a child that is still
// running.
#ifndef TBLKIT_TESTS_SUPPORT_FORKED_CHILD_H
#define TBLKIT_TESTS_SUPPORT_FORKED_CHILD_H

#include <sys/types.h>

#include <functional>

namespace testing_support {

// The child's ends of the two pipes.
class ParentEnd {
 public:
  ParentEnd(int in, int out) : in_(in), out_(out) {}
  bool Send(char c);
  // Waits up to timeoutMs for one byte; false on time-out or end of pipe.
  bool Receive(char* c, int timeoutMs);

 private:
  int in_, out_;
};

class ForkedChild {
 public:
  explicit ForkedChild(std::function<int(ParentEnd&)> body);
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  bool Send(char c);
  // Waits up to timeoutMs for one byte from the child.
  bool Receive(char* c, int timeoutMs);
  // True when the child sent exactly `expected` within timeoutMs.
  bool Expect(char expected, int timeoutMs);
  // Waits up to timeoutMs for the child to end: its exit code, or -1 when it
  // did not end in time (it is then killed) or ended by a signal.
  int Wait(int timeoutMs);

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
};

// Every wait between the processes of a test is bounded by this.
constexpr int kChildWaitMs = 30000;

// In the child: true when the parent sends `c` within kChildWaitMs.
bool AwaitParent(ParentEnd& parent, char c);

}  // namespace testing_support

#endif  // TBLKIT_TESTS_SUPPORT_FORKED_CHILD_H
