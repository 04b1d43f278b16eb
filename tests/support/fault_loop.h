// Runs an operation once for every operating-system call it makes, with
// that call failing: the loop of tests that prove a failing disk loses
// nothing.  The operation is first run with nothing failing, to count its
// calls; then, for n = 1 to that count, the files are prepared afresh and
// the operation runs with its n-th call failing, and, when that call was a
// write, once more with the write cut short (half its bytes reach the file).
#ifndef TBLKIT_TESTS_SUPPORT_FAULT_LOOP_H
#define TBLKIT_TESTS_SUPPORT_FAULT_LOOP_H

#include <functional>
#include <string>

#include "os/fault.h"

namespace testing_support {

struct FailedCall {
  int nth = 0;              // the failed call's place among the operation's calls; 0 in the first run
  int total = 0;            // calls the operation makes when nothing fails
  bool shortWrite = false;  // the failed write moved half its bytes first
  bool fired = false;       // the operation met the fault
  tblkit::FaultOp op = tblkit::FaultOp::kCount;  // kind of the failed call, when fired

  bool LastCall() const { return fired && nth == total; }
  std::string Describe() const;
};

struct FaultLoop {
  // Puts the files in place and opens what the operation needs; its calls
  // are not counted.
  std::function<void()> prepare;
  // The operation under test; returns its result.
  std::function<int(const FailedCall&)> operation;
  // Runs after every run (the faults disarmed), the first one included.
  std::function<void(const FailedCall&, int result)> check;

  // Returns the number of runs.
  int Run() const;
};

}  // namespace testing_support

#endif  // TBLKIT_TESTS_SUPPORT_FAULT_LOOP_H
