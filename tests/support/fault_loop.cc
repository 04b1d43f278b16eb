/*
 * Moves one injected fault through the calls of an operation, with a fresh run for each position.
 * A run goes prepare, arm (except in the first), operation, disarm, check, and works through the
 * fault state and call counter of os/fault.h. The first run fixes how many positions the loop
 * visits.
 */
#include "support/fault_loop.h"

#include <gtest/gtest.h>

#include "os/os_error.h"

namespace testing_support {
namespace {

const char* OpName(tblkit::FaultOp op) {
  switch (op) {
    case tblkit::FaultOp::kOpen: return "open";
    case tblkit::FaultOp::kRead: return "read";
    case tblkit::FaultOp::kWrite: return "write";
    case tblkit::FaultOp::kSeek: return "seek";
    case tblkit::FaultOp::kLock: return "lock";
    case tblkit::FaultOp::kUnlock: return "unlock";
    case tblkit::FaultOp::kClose: return "close";
    case tblkit::FaultOp::kTruncate: return "truncate";
    case tblkit::FaultOp::kRename: return "rename";
    case tblkit::FaultOp::kDelete: return "delete";
    case tblkit::FaultOp::kSize: return "size query";
    case tblkit::FaultOp::kCount: break;
  }
  return "none";
}

}  // namespace

std::string FailedCall::Describe() const {
  if (nth == 0) return "nothing failing";
  std::string s = "call " + std::to_string(nth) + " of " + std::to_string(total) + " failing";
  if (shortWrite) s += ", cut short";
  s += fired ? std::string(" (a ") + OpName(op) + ")" : " (not reached)";
  return s;
}

// An operation of three calls whose second is a write runs five times: once with no fault, then
// with n = 1, 2, 2 cut short, and 3. A fatal failure in a check ends the loop early.
int FaultLoop::Run() const {
  int runs = 0;
  auto once = [&](FailedCall call) {
    prepare();
    // Read after prepare, so the difference taken below covers the operation alone.
    const uint64_t before = tblkit::FaultCallCount();
    if (call.nth > 0) tblkit::ArmNthCall(call.nth, tblkit::kOsGeneralFailure, call.shortWrite);
    const int result = operation(call);
    const uint64_t made = tblkit::FaultCallCount() - before;
    call.op = tblkit::LastFaultOp();
    call.fired = call.op != tblkit::FaultOp::kCount;
    // Disarmed before the check, whose own file calls must not meet the fault.
    tblkit::DisarmFaults();
    ++runs;
    // The trace stays in scope through the check, so a failure there names the call that was made
    // to fail.
    SCOPED_TRACE(call.Describe() + ", result " + std::to_string(result));
    check(call, result);
    return std::make_pair(call, made);
  };
  const int total = static_cast<int>(once(FailedCall{}).second);
  EXPECT_GT(total, 0) << "the operation made no call";
  for (int n = 1; n <= total && !::testing::Test::HasFatalFailure(); ++n) {
    FailedCall call;
    call.nth = n;
    call.total = total;
    const FailedCall done = once(call).first;
    if (done.fired && done.op == tblkit::FaultOp::kWrite) {
      call.shortWrite = true;
      once(call);
    }
  }
  return runs;
}

}  // namespace testing_support
