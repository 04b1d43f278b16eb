/*
 * Fetches one system value through a caller-supplied query function and prints it as a number and
 * a letter, once through GetSysInfo directly and once through QueryBootDrive.
 */
#include "boot_drive.h"

namespace boot {

uint32_t QuerySystemValues(uint32_t first, uint32_t last, uint32_t* values) {
  if (last < first) return 87;
  for (uint32_t index = first; index <= last; ++index) {
    values[index - first] = index == kSysBootDrive ? 3 : 0;
  }
  return 0;
}

std::vector<uint32_t> GetSysInfo(SysInfoQuery query, uint32_t first, uint32_t last) {
  // A reversed range still gets one element, so callers can read [0] whatever the query returns.
  std::vector<uint32_t> values(last >= first ? last - first + 1 : 1, 0);
  (void)query(first, last, values.data());
  return values;
}

uint32_t QueryBootDrive(SysInfoQuery query) { return GetSysInfo(query, kSysBootDrive, kSysBootDrive)[0]; }

int RunBoot(SysInfoQuery query, std::FILE* out) {
  uint32_t first = GetSysInfo(query, kSysBootDrive, kSysBootDrive)[0];
  // 3 + 64 is 67, 'C'; the second report adds 96 and prints 'c'.
  std::fprintf(out, "\n\tGetSysInfo for QSV_BOOT_DRIVE reports number %u letter %c:\n", first,
               static_cast<char>(first + 64));
  uint32_t second = QueryBootDrive(query);
  std::fprintf(out, "\n\tQueryBootDrive reports %u letter %c:\n", second, static_cast<char>(second + 96));
  return static_cast<int>(second);
}

}  // namespace boot
