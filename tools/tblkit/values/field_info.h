// A field of a table as the tool works with it: its number in the record
// (1-based, as DbfFieldInfo counts), its name as stored, and its structure.
#ifndef TBLKIT_FIELD_INFO_H
#define TBLKIT_FIELD_INFO_H

#include <cstdint>
#include <string>

namespace tool {

struct FieldInfo {
  int16_t number = 0;
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
};

}  // namespace tool

#endif  // TBLKIT_FIELD_INFO_H
