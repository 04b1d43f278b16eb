// The boot-drive report: which drive the system started from, asked twice.
#ifndef TBLKIT_TOOLS_BOOT_BOOT_DRIVE_H
#define TBLKIT_TOOLS_BOOT_BOOT_DRIVE_H

#include <cstdint>
#include <cstdio>
#include <vector>

namespace boot {

// Index of the boot-drive system value (1 = A, 2 = B, 3 = C, ...).
constexpr uint32_t kSysBootDrive = 5;

// Fills values[0 .. last - first] with the system values first..last and
// returns 0, or a nonzero error (the values may then be left as they were).
using SysInfoQuery = uint32_t (*)(uint32_t first, uint32_t last, uint32_t* values);

// The system's own query.  Drives have no letters here: the system drive is
// reported as C (3), the drive such systems start from.
uint32_t QuerySystemValues(uint32_t first, uint32_t last, uint32_t* values);

// A zero-filled array of the values first..last; a failed query leaves zeros.
std::vector<uint32_t> GetSysInfo(SysInfoQuery query, uint32_t first, uint32_t last);
uint32_t QueryBootDrive(SysInfoQuery query);

// Prints both reports to `out` and returns the exit code (the drive number).
int RunBoot(SysInfoQuery query, std::FILE* out);

}  // namespace boot

#endif  // TBLKIT_TOOLS_BOOT_BOOT_DRIVE_H
