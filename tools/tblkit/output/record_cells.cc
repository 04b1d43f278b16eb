#include "output/record_cells.h"

#include <algorithm>
#include <sstream>

#include "base/tool_error.h"
#include "values/field_value.h"

namespace tool {

std::vector<const FieldInfo*> SelectFields(const Table& table, const std::string& list) {
  std::vector<const FieldInfo*> selected;
  if (list.empty()) {
    for (const FieldInfo& field : table.fields()) selected.push_back(&field);
    return selected;
  }
  std::stringstream names(list);
  std::string name;
  while (std::getline(names, name, ',')) {
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    const FieldInfo* field = table.FindField(name);
    if (field == nullptr) throw UsageError(table.path() + " has no field \"" + name + "\"");
    selected.push_back(field);
  }
  return selected;
}

std::vector<Column> FieldColumns(const std::vector<const FieldInfo*>& fields) {
  std::vector<Column> columns;
  for (const FieldInfo* field : fields) {
    Column column;
    column.name = field->name;
    column.alignRight = field->type == 'N' || field->type == 'F';
    switch (field->type) {
      case 'D': column.width = 10; break;
      case 'L': column.width = 1; break;
      case 'M': column.width = 20; break;
      default: column.width = static_cast<size_t>(field->width); break;
    }
    columns.push_back(column);
  }
  return columns;
}

Cell FieldCell(Table& table, const FieldInfo& field, int32_t record, const Decoder& decode) {
  Cell cell;
  if (field.type == 'M') {
    const std::optional<std::string> text = table.MemoText(field, record);
    if (!text) return cell;
    cell.kind = Cell::Kind::kString;
    cell.text = decode(*text);
    return cell;
  }
  const FieldValue value = ValueOfField(field, table.FieldBytes(field));
  switch (value.kind) {
    case FieldValue::Kind::kNull:
      break;
    case FieldValue::Kind::kLogical:
      cell.kind = Cell::Kind::kBool;
      cell.truth = value.truth;
      break;
    case FieldValue::Kind::kNumber:
      cell.kind = value.valid ? Cell::Kind::kNumber : Cell::Kind::kString;
      cell.text = decode(value.text);
      break;
    case FieldValue::Kind::kText:
      cell.kind = Cell::Kind::kString;
      cell.text = decode(value.text);
      break;
  }
  return cell;
}

}  // namespace tool
