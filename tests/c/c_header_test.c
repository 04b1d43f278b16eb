/* Compiled as C: the public header is C-clean, and its records have the
 * layout clients rely on. */
#include <stddef.h>
#include <stdio.h>

#include "tblkit32.h"

int main(void) {
  char major = 0, minor = 0;
  int16_t build = 0;
  if (sizeof(DbfFieldDesc) != 17 || offsetof(DbfFieldDesc, type) != 12 ||
      offsetof(DbfFieldDesc, width) != 13 || offsetof(DbfFieldDesc, decimals) != 15) {
    puts("DbfFieldDesc layout is wrong");
    return 1;
  }
  if (MorvexVersion(&major, &minor, &build) != 0 || major != 1 || minor != 0 || build != 104) {
    puts("MorvexVersion is wrong");
    return 1;
  }
  if (DbfUse("/nonexistent/none.dbf") != NULL || DbfHandle("") != NULL) {
    puts("failed opens must return null");
    return 1;
  }
  puts("1 passed, 0 failed");
  return 0;
}
