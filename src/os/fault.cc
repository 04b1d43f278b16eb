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
Fault g_anyCall;
Fault g_hookCall;
FaultOp g_hookOp = FaultOp::kCount;
void (*g_hook)() = nullptr;
bool g_shortWrite = false;
bool g_anyArmed = false;
uint64_t g_calls = 0;
FaultOp g_lastFault = FaultOp::kCount;
FaultObserver g_observer = nullptr;

// Counts down the armed faults that this call meets; true when one fires.
bool Fires(Fault& f, uint32_t* result) {
  if (f.countdown == 0) return false;
  // Armed with 3, two calls pass and the third fires, leaving 0: a fault fires once and is then
  // disarmed.
  if (--f.countdown > 0) return false;
  *result = f.result;
  return true;
}

void RunHook(FaultOp op) {
  if (g_hook == nullptr || (g_hookOp != FaultOp::kCount && g_hookOp != op)) return;
  uint32_t unused;
  if (!Fires(g_hookCall, &unused)) return;
  void (*hook)() = g_hook;
  g_hook = nullptr;
  hook();
}

// The observer, the hook and the armed faults, out of line: every call of
// the library passes through Take, and most meet none of them.
[[gnu::noinline]] bool TakeArmed(FaultOp op, uint32_t* result, bool* byAnyCall, int64_t offset,
                                 uint32_t length) {
  if (g_observer != nullptr) g_observer(op, offset, length);
  if (!g_anyArmed) return false;
  RunHook(op);
  // Both countdowns advance on every call, so two armed faults keep their
  // own positions.
  const bool ofKind = Fires(g_faults[static_cast<std::size_t>(op)], result);
  uint32_t anyResult = 0;
  const bool ofAny = Fires(g_anyCall, &anyResult);
  if (ofAny && !ofKind) {
    *result = anyResult;
    *byAnyCall = true;
  }
  if (ofKind || ofAny) g_lastFault = op;
  return ofKind || ofAny;
}

bool Take(FaultOp op, uint32_t* result, bool* byAnyCall, int64_t offset, uint32_t length) {
  ++g_calls;
  *byAnyCall = false;
  if (!g_anyArmed && g_observer == nullptr) return false;
  return TakeArmed(op, result, byAnyCall, offset, length);
}

}  // namespace

void ArmFault(FaultOp op, int nth, uint32_t result) {
  // A position below 1 means the next call, as 0 would leave the fault unarmed.
  g_faults[static_cast<std::size_t>(op)] = Fault{nth > 0 ? nth : 1, result};
  g_anyArmed = true;
}

void ArmNthCall(int nth, uint32_t result, bool shortWrite) {
  g_anyCall = Fault{nth > 0 ? nth : 1, result};
  g_shortWrite = shortWrite;
  g_anyArmed = true;
}

void ArmHook(FaultOp op, int nth, void (*hook)()) {
  g_hookCall = Fault{nth > 0 ? nth : 1, 0};
  g_hookOp = op;
  g_hook = hook;
  g_anyArmed = true;
}

void DisarmFaults() {
  g_faults.fill(Fault{});
  g_hookCall = Fault{};
  g_hook = nullptr;
  g_anyCall = Fault{};
  g_shortWrite = false;
  g_anyArmed = false;
  g_lastFault = FaultOp::kCount;
}

uint64_t FaultCallCount() { return g_calls; }

FaultOp LastFaultOp() { return g_lastFault; }

bool FaultPending() {
  for (const Fault& f : g_faults) {
    if (f.countdown > 0) return true;
  }
  return g_anyCall.countdown > 0;
}

void SetFaultObserver(FaultObserver observer) { g_observer = observer; }

bool TakeFault(FaultOp op, uint32_t* result) {
  bool byAnyCall;
  return Take(op, result, &byAnyCall, -1, 0);
}

bool TakeWriteFault(uint32_t length, uint32_t* result, uint32_t* partial, int64_t offset) {
  *partial = 0;
  bool byAnyCall;
  if (!Take(FaultOp::kWrite, result, &byAnyCall, offset, length)) return false;
  if (byAnyCall && g_shortWrite) *partial = length / 2;
  return true;
}

}  // namespace tblkit
