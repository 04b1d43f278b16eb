#include "table/field_name.h"

#include <cctype>

#include "convert/convert.h"

namespace tblkit {
namespace {

char LocaleUpper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool SameIgnoringAsciiCase(const char* stored, const char* given) {
  for (; *stored != '\0' && *given != '\0'; ++stored, ++given) {
    if (CvtAsciiUpper(*stored) != CvtAsciiUpper(*given)) return false;
  }
  return *stored == *given;
}

bool IsLocaleUpperCase(const char* stored, const char* given) {
  for (; *given != '\0'; ++stored, ++given) {
    if (*stored != LocaleUpper(*given)) return false;
  }
  return *stored == '\0';
}

}  // namespace

bool DbfFieldNameIs(const char* stored, const char* given) {
  return SameIgnoringAsciiCase(stored, given) || IsLocaleUpperCase(stored, given);
}

std::string DbfFieldNameSpelling(const char* name, size_t length) {
  std::string spelling(name, length);
  for (char& c : spelling) c = IsAsciiLetter(c) ? CvtAsciiUpper(c) : LocaleUpper(c);
  return spelling;
}

}  // namespace tblkit
