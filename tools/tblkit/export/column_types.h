// The typing rules every database export shares: which column type a field
// becomes, and what each stored value becomes in that column.  A database's
// own file maps ColumnType to its type names and binds ColumnValue.
#ifndef TBLKIT_COLUMN_TYPES_H
#define TBLKIT_COLUMN_TYPES_H

#include <cstdint>
#include <string>

#include "base/text_codec.h"
#include "library/table.h"
#include "values/field_info.h"

namespace tool {

// The column that records the deletion mark, after the fields' columns.
constexpr const char* kDeletedColumn = "_deleted";

enum class ColumnType {
  kInteger,  // N or F without decimals, narrow enough for a 64-bit integer
  kDecimal,  // other N and F fields
  kDate,     // D: ISO text YYYY-MM-DD
  kBoolean,  // L
  kText,     // C and memo texts
};

ColumnType TypeOfColumn(const FieldInfo& field);

// One value to store, its text already UTF-8.
struct ColumnValue {
  enum class Kind { kNull, kInteger, kDecimal, kText, kBoolean };
  Kind kind = Kind::kNull;
  std::string text;  // kInteger, kDecimal: the decimal text; kText: the text
  bool truth = false;
};

// The value of `field` in the current record (record `record`) of `table`,
// for a column of TypeOfColumn(field).  Bytes that are no value of the type
// go in as the text stored.
ColumnValue ValueForColumn(Table& table, const FieldInfo& field, int32_t record,
                           const Decoder& decode);

// A name in double quotes, inner quotes doubled: an SQL identifier.
std::string QuotedName(const std::string& name);

}  // namespace tool

#endif  // TBLKIT_COLUMN_TYPES_H
