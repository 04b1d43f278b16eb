// Fault injection for the operating-system layer.  Tests arm a fault so that
// the n-th call of one kind from now fails with a chosen result; the layer
// asks TakeFault before doing the real work.  The state is process-wide and,
// like the rest of the library, not guarded against concurrent threads.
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
void DisarmFaults();

// True when this call must fail; *result receives the code to report.  A
// close that fails has still released its descriptor, as on Linux.
bool TakeFault(FaultOp op, uint32_t* result);

}  // namespace tblkit

#endif  // TBLKIT_OS_FAULT_H
