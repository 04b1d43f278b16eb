// Weak stand-ins for the field calls that key expressions use, only until
// the table core's field access defines them (its definitions override these);
// this file is then deleted.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tblkit32.h"
extern "C" {
__attribute__((weak)) char FldType(const DbfTable* t, int16_t f) {
  return f >= 0 && f < t->fieldCount ? t->fields[f].type : static_cast<char>(0xFF);
}
__attribute__((weak)) int16_t FldWidth(const DbfTable* t, int16_t f) {
  return f >= 0 && f < t->fieldCount ? t->fields[f].width : -1;
}
__attribute__((weak)) char* FldPtr(const DbfTable* t, int16_t f) {
  return f >= 0 && f < t->fieldCount ? t->fieldPointers[f] : nullptr;
}
__attribute__((weak)) double FldValue(const DbfTable* t, int16_t f) {
  if (f < 0 || f >= t->fieldCount) return 0.0;
  return CvtAsciiToDouble(t->fieldPointers[f], t->fields[f].width);
}
__attribute__((weak)) int16_t FldTrue(const DbfTable* t, int16_t f) {
  if (f < 0 || f >= t->fieldCount) return 0;
  char c = t->fieldPointers[f][0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1';
}
__attribute__((weak)) int16_t FldRef(const DbfTable* t, const char* name) {
  char up[11];
  int n = 0;
  for (; n < 10 && name[n]; ++n)
    up[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[n])));
  up[n] = 0;
  if (n == 0 || up[0] == ' ') return -1;
  for (int16_t i = 0; i < t->fieldCount; ++i)
    if (std::strcmp(t->fields[i].name, up) == 0) return i;
  return -1;
}
}
