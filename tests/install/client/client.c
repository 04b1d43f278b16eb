/* A client as users write one: the installed header and library only. */
#include <stdio.h>
#include <tblkit32.h>

int main(void) {
  char major = 0, minor = 0;
  int16_t build = 0;
  if (MorvexVersion(&major, &minor, &build) != 0) return 1;
  printf("TBLKIT32 %d.%d.%d\n", major, minor, build);
  return 0;
}
