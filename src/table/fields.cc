// Field access: descriptions of the fields and their values in the record
// buffer.  Nothing here touches the file.  A field's bytes are `width` bytes
// from its field pointer; the table's open check guarantees that every field
// lies inside the record buffer, so no call reads or writes outside it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/convert.h"
#include "table/field_name.h"
#include "tblkit32.h"

namespace {

constexpr size_t kFieldNameChars = 10;
// A field's width is one byte of its descriptor.
constexpr int16_t kMaxFieldWidth = 255;

bool ValidField(const DbfTable* table, int16_t field) {
  return field >= 0 && field < table->fieldCount;
}

bool ReadsAsTrue(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1'; }

size_t CutLength(const char* text, int16_t width) {
  const size_t limit = width > 0 ? static_cast<size_t>(width) : 0;
  const void* nul = std::memchr(text, '\0', limit);
  return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : limit;
}

// Fraction digits a numeric field ever shows (CvtFormatNumber's limit).
constexpr int kMaxShownDecimals = 15;

// The text a numeric field of `desc`'s width and decimals stores for
// `value`, as other dBASE tools write and read it: right-justified, with the
// field's decimals where they fit beside the integer part and sign, else
// with as many as fit (19218883.7243 in N(19,11) keeps 10), rounded as
// CvtDoubleToAscii rounds to that many.  False, `text` then meaningless,
// when not even the rounded whole number fits (123456 in N(5,3), 99999.5 in
// N(5,0)) and for an infinity or NaN: a number is never stored cut.  A text
// must hold a digit, so a width of 1 with decimals stores the whole number
// in place of the point alone.  `text` has room for kMaxFieldWidth + 1
// characters.
bool NumberFieldText(double value, const DbfFieldDesc& desc, char* text) {
  if (desc.width < 0 || desc.width > kMaxFieldWidth) return false;
  // Decimals beyond these format as these do.
  const int most =
      desc.decimals > 0 ? std::min<int>({desc.decimals, kMaxShownDecimals, desc.width - 1}) : 0;
  for (int decimals = most; decimals >= 0; --decimals) {
    if (tblkit::CvtFormatNumber(value, desc.width, decimals, text) == DBF_OK &&
        std::any_of(text, text + desc.width, tblkit::CvtIsDigit)) {
      return true;
    }
  }
  // A negative number that rounds to zero where its sign leaves no room
  // (-0.4 in N(1,0)) is stored as the zero it rounds to, without the sign.
  if (!std::signbit(value) || !std::isfinite(value)) return false;
  for (int decimals = most; decimals >= 0; --decimals) {
    if (tblkit::CvtFormatNumber(-value, desc.width, decimals, text) == DBF_OK &&
        std::any_of(text, text + desc.width, tblkit::CvtIsDigit) &&
        std::none_of(text, text + desc.width, [](char c) { return c >= '1' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int16_t FldCount(const DbfTable* table) { return table->fieldCount; }

extern "C" int16_t FldNRef(const DbfTable* table, int16_t field) {
  return ValidField(table, field) ? field : DBF_ERR_FAILED;
}

extern "C" int16_t FldName(const DbfTable* table, int16_t field, char* buffer) {
  if (!ValidField(table, field)) return DBF_ERR_FAILED;
  // The name and zeros to the end of its 11 bytes, as the descriptor may
  // hold no terminating zero.
  const char* name = table->fields[field].name;
  const size_t length = strnlen(name, kFieldNameChars);
  std::memset(buffer, 0, kFieldNameChars + 1);
  std::memcpy(buffer, name, length);
  return 0;
}

extern "C" char FldType(const DbfTable* table, int16_t field) {
  return ValidField(table, field) ? table->fields[field].type : static_cast<char>(0xFF);
}

extern "C" int16_t FldWidth(const DbfTable* table, int16_t field) {
  return ValidField(table, field) ? table->fields[field].width : DBF_ERR_FAILED;
}

extern "C" int16_t FldDecimals(const DbfTable* table, int16_t field) {
  return ValidField(table, field) ? table->fields[field].decimals : DBF_ERR_FAILED;
}

extern "C" char* FldPtr(const DbfTable* table, int16_t field) {
  return ValidField(table, field) ? table->fieldPointers[field] : nullptr;
}

extern "C" char* FldCopy(const DbfTable* table, int16_t field, char* buffer) {
  if (!ValidField(table, field)) return nullptr;
  const size_t width = static_cast<size_t>(table->fields[field].width);
  std::memcpy(buffer, table->fieldPointers[field], width);
  buffer[width] = '\0';
  return buffer;
}

extern "C" double FldValue(const DbfTable* table, int16_t field) {
  if (!ValidField(table, field)) return 0.0;
  return tblkit::CvtFieldNumber(table->fieldPointers[field], table->fields[field].width);
}

extern "C" int16_t FldTrue(const DbfTable* table, int16_t field) {
  if (!ValidField(table, field) || table->fields[field].width < 1) return 0;
  return ReadsAsTrue(table->fieldPointers[field][0]) ? 1 : 0;
}

// The first field whose name the first 10 characters of `name` give (see
// table/field_name.h); -1 for none, and for a name that is empty or starts
// with a blank.
extern "C" int16_t FldRef(const DbfTable* table, const char* name) {
  char given[tblkit::kFieldNameLookupChars + 1] = {};
  std::strncpy(given, name, tblkit::kFieldNameLookupChars);
  if (given[0] == '\0' || given[0] == ' ') return DBF_ERR_FAILED;
  for (int16_t i = 0; i < table->fieldCount; ++i) {
    if (tblkit::DbfFieldNameIs(table->fields[i].name, given)) return i;
  }
  return DBF_ERR_FAILED;
}

extern "C" int16_t FldReplace(DbfTable* table, int16_t field, const void* value) {
  if (!ValidField(table, field)) return DBF_ERR_BAD_FIELD;
  if (value == nullptr) return DBF_ERR_NULL_VALUE;
  const DbfFieldDesc& desc = table->fields[field];
  char* bytes = table->fieldPointers[field];
  const size_t width = static_cast<size_t>(desc.width);
  switch (desc.type) {
    case 'C':
    case 'M': {
      const char* text = static_cast<const char*>(value);
      std::memset(bytes, ' ', width);
      std::memcpy(bytes, text, CutLength(text, desc.width));
      return 0;
    }
    case 'D': {
      const char* text = static_cast<const char*>(value);
      std::memset(bytes, ' ', width);
      double day;
      if (CutLength(text, desc.width) != 8 || CvtDateToIndex(text, &day) < 0)
        return DBF_ERR_BAD_DATE;
      std::memcpy(bytes, text, 8);
      return 0;
    }
    case 'L':
      if (width > 0) bytes[0] = *static_cast<const int16_t*>(value) != 0 ? 'Y' : 'N';
      return 0;
    case 'N':
    case 'F': {  // a floating number field holds its text as N does
      char text[kMaxFieldWidth + 1];
      if (!NumberFieldText(*static_cast<const double*>(value), desc, text)) return CVT_ERR_OVERFLOW;
      std::memcpy(bytes, text, width);
      return 0;
    }
    default:
      return DBF_ERR_BAD_FIELD;
  }
}
