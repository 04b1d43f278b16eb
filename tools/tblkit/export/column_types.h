// The typing rules every database export shares: which column each field
// becomes, under which name, and what each stored value becomes in it.  A
// database's own file maps ColumnType to its type names and binds
// ColumnValue; no value changes on the way (numbers keep their digits).
#ifndef TBLKIT_COLUMN_TYPES_H
#define TBLKIT_COLUMN_TYPES_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/text_codec.h"
#include "library/table.h"
#include "values/column_names.h"
#include "values/field_info.h"

namespace tool {

// The column that records the deletion mark, after the fields' columns.
constexpr const char* kDeletedColumn = "_deleted";

enum class ColumnType {
  kInteger,  // N or F without decimals whose values all fit a 64-bit integer
  kDecimal,  // other N and F fields
  kDate,     // D: ISO text YYYY-MM-DD
  kBoolean,  // L
  kText,     // C, memo texts, and N or F without decimals holding a larger integer
};

struct ExportColumn {
  const FieldInfo* field = nullptr;
  std::string name;  // unique among the columns, ASCII case ignored
  ColumnType type = ColumnType::kText;
};

// The names of the table's columns: the deletion mark's first (so that it
// keeps its name), then the fields' with a repeat getting _2, _3, ... (said
// on standard error).
ColumnNames ExportColumnNames(const Table& table);

// The column type a field has before its values are seen: N and F without
// decimals are kInteger whatever their width.
ColumnType TypeOfColumn(const FieldInfo& field);

// The columns of the table's fields, in order.  A repeated field name gets
// _2, _3, ... (said on standard error).  An N or F field without decimals
// wide enough for integers beyond 64 bits (19 characters or more) becomes
// kText when one of records 1 to `records` holds such an integer (said on
// standard error, naming the record), so that its digits are kept.
std::vector<ExportColumn> PlanColumns(Table& table, int32_t records);

// One value to store, its text already UTF-8.
struct ColumnValue {
  enum class Kind { kNull, kInteger, kDecimal, kText, kBoolean };
  Kind kind = Kind::kNull;
  // kInteger: the digits, with "-" ("-1200"), fitting int64_t; kDecimal: a
  // decimal number as stored, perhaps with an exponent ("1.111049E-01");
  // kText: the text.
  std::string text;
  bool truth = false;
};

// The value of the column's field in the current record (record `record`)
// of `table`.  Blanks and asterisks in number fields are null; bytes that
// are no value of the field's type go in as the text stored.
ColumnValue ValueForColumn(Table& table, const ExportColumn& column, int32_t record,
                           const Decoder& decode);
// The same for a column of TypeOfColumn(field), for a database whose exact
// decimal columns hold every integer a field can (an integer beyond 64 bits
// comes as kText with its digits).
ColumnValue ValueForColumn(Table& table, const FieldInfo& field, int32_t record,
                           const Decoder& decode);

// A name in double quotes, inner quotes doubled: an SQL identifier.
std::string QuotedName(const std::string& name);

}  // namespace tool

#endif  // TBLKIT_COLUMN_TYPES_H
