/*
 * Stores 1, 0 and 104 through three non-null pointers; major and minor are byte values, not digit
 * characters.
 */
#include "tblkit32.h"

extern "C" int16_t MorvexVersion(char* major, char* minor, int16_t* build) {
  *major = 1;
  *minor = 0;
  *build = 104;
  return 0;
}
