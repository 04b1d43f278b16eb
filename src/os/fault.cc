#include "os/fault.h"

#include <array>
#include <cstddef>

namespace tblkit {
namespace {

struct Fault {
  int countdown = 0;  // 0: not armed
  uint32_t result = 0;
};

std::array<Fault, static_cast<std::size_t>(FaultOp::kCount)> g_faults;
bool g_anyArmed = false;

}  // namespace

void ArmFault(FaultOp op, int nth, uint32_t result) {
  g_faults[static_cast<std::size_t>(op)] = Fault{nth > 0 ? nth : 1, result};
  g_anyArmed = true;
}

void DisarmFaults() {
  g_faults.fill(Fault{});
  g_anyArmed = false;
}

bool TakeFault(FaultOp op, uint32_t* result) {
  if (!g_anyArmed) return false;
  Fault& f = g_faults[static_cast<std::size_t>(op)];
  if (f.countdown == 0) return false;
  if (--f.countdown > 0) return false;
  *result = f.result;
  return true;
}

}  // namespace tblkit
