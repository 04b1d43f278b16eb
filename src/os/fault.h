// Fault injection for the operating-system layer.  Tests arm a fault so that
// the n-th call of one kind from now fails with a chosen result, or so that
// the n-th call of any kind fails (a write then optionally moves half its
// bytes first, as a disk that fills up in the middle of a write does); the
// layer asks TakeFault (TakeWriteFault for writes) before doing the real
// work, and counts every call it is asked about.  The state is process-wide
// and, like the rest of the library, not guarded against concurrent threads.
#ifndef TBLKIT_OS_FAULT_H
#define TBLKIT_OS_FAULT_H

#include <cstdint>

namespace tblkit {

enum class FaultOp {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kLock,
  kUnlock,
  kClose,
  kTruncate,
  kRename,
  kDelete,
  kSize,  // asking a file's length
  kCount
};

// The `nth` call of `op` from now (1 = the next one) fails with `result`
// (an OsResult code).  Arming again replaces the earlier fault of that kind.
void ArmFault(FaultOp op, int nth, uint32_t result);

// The `nth` call of any kind from now fails with `result`.  With
// `shortWrite`, when that call is a write of more than one byte, the first
// half of its bytes reach the file before it fails.  Arming again replaces
// the earlier fault of this form.
void ArmNthCall(int nth, uint32_t result, bool shortWrite = false);

// The `nth` call of `op` from now (of any kind with FaultOp::kCount) first
// runs `hook`, then goes on as it would have: a forked test child ends
// itself there (a kill steered to one moment) or waits for its parent.  The
// hook is disarmed before it runs, so it may arm the next one.  Arming
// again replaces the earlier hook.
void ArmHook(FaultOp op, int nth, void (*hook)());

// Cancels every armed fault and hook and forgets which fault fired last.
void DisarmFaults();

// The number of calls the layer has made since the process started: a test
// takes it before and after an operation to learn how many calls that
// operation makes.
uint64_t FaultCallCount();

// The kind of the last call that an armed fault failed since the last
// DisarmFaults, or kCount when none did.
FaultOp LastFaultOp();

// True while an armed fault has not fired yet: the calls it counts did not
// all happen.
bool FaultPending();

// True when this call must fail; *result receives the code to report.  A
// close that fails has still released its descriptor, as on Linux.
bool TakeFault(FaultOp op, uint32_t* result);

// TakeFault for a write of `length` bytes at `offset` (-1 when the write
// goes to the file's position); *partial receives how many of them the
// layer writes before it reports the failure (0 for none).
bool TakeWriteFault(uint32_t length, uint32_t* result, uint32_t* partial, int64_t offset = -1);

// A function the layer calls at the start of every call it is asked about
// until it is set to null (DisarmFaults leaves it), with the call's kind
// and, for a write, its offset (-1 when not known) and length (-1 and 0 for
// other calls).  Tests use it to hold a process at a moment told by what it
// writes, such as between two page writes of one operation.
using FaultObserver = void (*)(FaultOp op, int64_t offset, uint32_t length);
void SetFaultObserver(FaultObserver observer);

}  // namespace tblkit

#endif  // TBLKIT_OS_FAULT_H
