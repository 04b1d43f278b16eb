// Packs a table and is killed with SIGKILL at its n-th operating-system
// call: the process into which CrashTest steers a kill.  A program of its
// own, started with posix_spawn, because a fork of the test binary costs
// far more than the pack under valgrind.
//
//   pack_killed_at_call TABLE COPY_MEMOS N
//
// Exits 0 when the pack succeeded before its n-th call, 1 when it failed,
// 2 on a wrong command line.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "os/fault.h"
#include "tblkit32.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int nth = std::atoi(argv[3]);
  if (nth < 1) return 2;
  tblkit::ArmHook(tblkit::FaultOp::kCount, nth, [] { kill(getpid(), SIGKILL); });
  return DbfPack(argv[1], static_cast<int16_t>(std::atoi(argv[2]))) == 0 ? 0 : 1;
}
