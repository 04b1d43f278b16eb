#include "export/column_types.h"

#include "files/memo_file.h"
#include "values/field_value.h"

namespace tool {

ColumnType TypeOfColumn(const FieldInfo& field) {
  switch (field.type) {
    case 'N':
    case 'F':
      return field.decimals == 0 && field.width <= 18 ? ColumnType::kInteger : ColumnType::kDecimal;
    case 'D':
      return ColumnType::kDate;
    case 'L':
      return ColumnType::kBoolean;
    default:
      return ColumnType::kText;
  }
}

ColumnValue ValueForColumn(Table& table, const FieldInfo& field, int32_t record,
                           const Decoder& decode) {
  ColumnValue cell;
  if (field.type == 'M') {
    const MemoPointer pointer = ParseMemoPointer(table.FieldBytes(field).data(), field.width);
    if (pointer.blank) return cell;
    cell.kind = ColumnValue::Kind::kText;
    cell.text = decode(table.MemoText(field, record));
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
      cell.text = decode(value.text);
      if (!value.valid) {
        cell.kind = ColumnValue::Kind::kText;
      } else if (TypeOfColumn(field) == ColumnType::kInteger) {
        // A whole part with a fraction in an INTEGER column goes in as stored.
        const bool whole = cell.text.find('.') == std::string::npos;
        cell.kind = whole ? ColumnValue::Kind::kInteger : ColumnValue::Kind::kText;
      } else {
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

std::string QuotedName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace tool
