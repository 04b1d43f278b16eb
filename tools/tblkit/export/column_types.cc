#include "export/column_types.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "values/field_value.h"

namespace tool {
namespace {

// 18 digits and a sign always fit a 64-bit integer; wider fields may not.
constexpr int kWidestSureInteger = 18;

bool IsIntegerField(const FieldInfo& field) {
  return (field.type == 'N' || field.type == 'F') && field.decimals == 0;
}

}  // namespace

ColumnType TypeOfColumn(const FieldInfo& field) {
  switch (field.type) {
    case 'N':
    case 'F':
      return field.decimals == 0 ? ColumnType::kInteger : ColumnType::kDecimal;
    case 'D':
      return ColumnType::kDate;
    case 'L':
      return ColumnType::kBoolean;
    default:
      return ColumnType::kText;
  }
}

namespace {

bool FitsInt64(const std::string& digits) {
  errno = 0;
  char* end = nullptr;
  std::strtoll(digits.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0';
}

// The first record of 1 to `records` whose value of `field` is a whole
// number beyond 64 bits, or 0.
int32_t FirstLargeInteger(Table& table, const FieldInfo& field, int32_t records) {
  for (int32_t record = 1; record <= records; ++record) {
    table.Go(record);
    const FieldValue value = ValueOfField(field, table.FieldBytes(field));
    if (value.kind != FieldValue::Kind::kNumber) continue;
    const std::optional<std::string> digits = IntegerText(value.text);
    if (digits && !FitsInt64(*digits)) return record;
  }
  return 0;
}

}  // namespace

ColumnNames ExportColumnNames(const Table& table) {
  std::vector<std::string> given{kDeletedColumn};
  for (const FieldInfo& field : table.fields()) given.push_back(field.name);
  ColumnNames names = UniqueColumnNames(given);
  TellRenames(table.path(), names);
  return names;
}

std::vector<ExportColumn> PlanColumns(Table& table, int32_t records) {
  const ColumnNames names = ExportColumnNames(table);

  std::vector<ExportColumn> columns;
  for (size_t i = 0; i < table.fields().size(); ++i) {
    const FieldInfo& field = table.fields()[i];
    ExportColumn column{&field, names.names[i + 1], TypeOfColumn(field)};
    if (IsIntegerField(field) && field.width > kWidestSureInteger) {
      if (const int32_t record = FirstLargeInteger(table, field, records)) {
        column.type = ColumnType::kText;
        std::fprintf(stderr,
                     "tblkit: %s: field %s holds an integer beyond 64 bits (record %d): its "
                     "column is text with the digits as stored\n",
                     table.path().c_str(), field.name.c_str(), record);
      }
    }
    columns.push_back(column);
  }
  return columns;
}

ColumnValue ValueForColumn(Table& table, const ExportColumn& column, int32_t record,
                           const Decoder& decode) {
  const FieldInfo& field = *column.field;
  ColumnValue cell;
  if (field.type == 'M') {
    const std::optional<std::string> text = table.MemoText(field, record);
    if (!text) return cell;
    cell.kind = ColumnValue::Kind::kText;
    cell.text = decode(*text);
    return cell;
  }
  const FieldValue value = ValueOfField(field, table.FieldBytes(field));
  switch (value.kind) {
    case FieldValue::Kind::kNull:
      break;
    case FieldValue::Kind::kLogical:
      cell.kind = ColumnValue::Kind::kBoolean;
      cell.truth = value.truth;
      break;
    case FieldValue::Kind::kNumber:
      cell.kind = ColumnValue::Kind::kText;
      cell.text = value.text;  // numbers are ASCII in every code page
      if (!value.valid) {
        cell.text = decode(value.text);
      } else if (column.type == ColumnType::kInteger) {
        // A whole number goes in as an integer; a fraction in an integer
        // field, or an integer beyond 64 bits, as the text stored.
        const std::optional<std::string> digits = IntegerText(value.text);
        if (digits && FitsInt64(*digits)) {
          cell.kind = ColumnValue::Kind::kInteger;
          cell.text = *digits;
        }
      } else if (column.type == ColumnType::kDecimal) {
        cell.kind = ColumnValue::Kind::kDecimal;
      }
      break;
    case FieldValue::Kind::kText:
      cell.kind = ColumnValue::Kind::kText;
      cell.text = decode(value.text);
      break;
  }
  return cell;
}

ColumnValue ValueForColumn(Table& table, const FieldInfo& field, int32_t record,
                           const Decoder& decode) {
  return ValueForColumn(table, ExportColumn{&field, field.name, TypeOfColumn(field)}, record,
                        decode);
}

std::string QuotedName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace tool
