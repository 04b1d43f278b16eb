#include "maint/structure.h"

#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "table/field_name.h"
#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {

const char* const kStructureFieldNames[4] = {"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"};

namespace {

constexpr DbfFieldDesc kStructureFields[4] = {
    {"FIELD_NAME", 'C', 10, 0},
    {"FIELD_TYPE", 'C', 1, 0},
    {"FIELD_LEN", 'N', 3, 0},
    {"FIELD_DEC", 'N', 3, 0},
};

constexpr size_t kNameChars = sizeof(DbfFieldDesc::name) - 1;  // 11
constexpr int kMaxWidth = 255;

// A stored number as a 16-bit value, truncated toward zero; -1 when it lies
// outside the 16-bit range (no width or decimal count fits there).
int16_t TruncatedShort(double value) {
  if (!(value > -32769.0 && value < 32768.0)) return -1;
  return static_cast<int16_t>(std::trunc(value));
}

// Copies at most the first kNameChars bytes of the field and cuts the name:
// from its end down to its second character every blank becomes NUL, so
// trailing blanks go and a name ends at its first blank after the first
// character.
void TakeName(const DbfTable* source, int16_t field, char* name) {
  std::memset(name, 0, kNameChars + 1);
  const size_t width = static_cast<size_t>(FldWidth(source, field));
  std::memcpy(name, FldPtr(source, field), width < kNameChars ? width : kNameChars);
  for (size_t i = std::strlen(name); i >= 1; --i) {
    if (name[i] == ' ') name[i] = '\0';
  }
}

char TakeType(const DbfTable* source, int16_t field) {
  return FldWidth(source, field) > 0 ? FldPtr(source, field)[0] : '\0';
}

int ExpectedWidth(char type) {
  switch (type) {
    case 'D':
      return 8;
    case 'L':
      return 1;
    case 'M':
      return 10;
    default:
      return 0;  // any width of 1..255
  }
}

}  // namespace

DbfTable* CreateStructureTable(const char* fileName, int16_t* status) {
  return DbfCreate(fileName, 4, kStructureFields, status);
}

bool ReadStructureRows(DbfTable* source, std::vector<DbfFieldDesc>* fields) {
  int16_t column[4];
  for (int i = 0; i < 4; ++i) {
    column[i] = FldRef(source, kStructureFieldNames[i]);
    if (column[i] < 0 || FldWidth(source, column[i]) < 0) return false;
  }
  const int32_t rows = DbfReccount(source);
  if (rows < 0 || rows > INT16_MAX) return false;
  try {
    fields->assign(static_cast<size_t>(rows), DbfFieldDesc{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (rows > 0 && DbfTop(source) != 0) return false;
  for (int32_t i = 0; i < rows; ++i) {
    if (DbfBufferHoldsNoRecord(source)) return false;
    DbfFieldDesc& field = (*fields)[static_cast<size_t>(i)];
    TakeName(source, column[0], field.name);
    field.type = TakeType(source, column[1]);
    field.width = TruncatedShort(FldValue(source, column[2]));
    field.decimals = TruncatedShort(FldValue(source, column[3]));
    const int16_t moved = DbfSkip(source, 1);
    if (moved != 0 && !(moved == DBF_EOF && i == rows - 1)) return false;
  }
  return true;
}

bool StructureIsPortable(const std::vector<DbfFieldDesc>& fields) {
  std::set<std::string> names;
  for (const DbfFieldDesc& f : fields) {
    if (std::strchr("CNFDLM", f.type) == nullptr || f.type == '\0') return false;
    const int expected = ExpectedWidth(f.type);
    if (expected != 0 ? f.width != expected : (f.width < 1 || f.width > kMaxWidth)) return false;
    if (f.decimals < 0 || f.decimals > kMaxWidth) return false;
    const size_t length = strnlen(f.name, kNameChars);
    if (length == 0 || f.name[0] == ' ') return false;
    // Names that differ only in case are one name to every lookup.
    if (!names.insert(DbfFieldNameSpelling(f.name, length)).second) return false;
  }
  return true;
}

}  // namespace tblkit

using namespace tblkit;

extern "C" DbfTable* DbfCreateExtended(const char* fileName) {
  int16_t status;
  return CreateStructureTable(fileName, &status);
}

// Refuses (null, nothing created) rows other dBASE tools could not read,
// beyond what DbfCreate itself refuses: see StructureIsPortable.
extern "C" DbfTable* DbfCreateFromExtended(const char* fileName, DbfTable* source) {
  try {
    std::vector<DbfFieldDesc> fields;
    if (!ReadStructureRows(source, &fields) || !StructureIsPortable(fields)) return nullptr;
    int16_t status;
    return DbfCreate(fileName, static_cast<int16_t>(fields.size()), fields.data(), &status);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
