// boot: prints the drive the system started from, twice, and exits with its
// number.  Arguments are ignored.
#include <cstdio>

#include "boot_drive.h"

int main() { return boot::RunBoot(boot::QuerySystemValues, stdout); }
