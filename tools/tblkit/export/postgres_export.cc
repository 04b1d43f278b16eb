#include "export/postgres_export.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "base/progress.h"
#include "base/raw_file.h"
#include "base/tool_error.h"
#include "export/column_types.h"
#include "export/pg_connection.h"
#include "export/plain_decimal.h"
#include "values/field_value.h"

namespace tool {
namespace {

// COPY's data goes to the server in pieces of about this size.
constexpr size_t kCopyChunk = 256 * 1024;
// PostgreSQL's numeric holds at most 1000 digits.
constexpr int kMaxNumericDigits = 1000;

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The fields' columns under the shared names (repeats renamed, said on
// standard error), in lower case as unquoted SQL writes them; the names are
// unique with ASCII case ignored, so they stay unique.
std::vector<ExportColumn> PlanPgColumns(const Table& table) {
  const ColumnNames names = ExportColumnNames(table);
  std::vector<ExportColumn> columns;
  for (size_t i = 0; i < table.fields().size(); ++i) {
    const FieldInfo& field = table.fields()[i];
    columns.push_back({&field, LowerCase(names.names[i + 1]), TypeOfColumn(field)});
  }
  return columns;
}

// The shared column type, with the field's width and decimals as the
// precision and scale of a number: numeric holds every integer a field can
// store, so a wide integer field stays a number here.
struct PgColumn {
  ColumnType type = ColumnType::kText;
  int precision = 0;
  int scale = 0;
};

PgColumn PgColumnOf(const FieldInfo& field) {
  PgColumn column;
  column.type = TypeOfColumn(field);
  column.precision = std::clamp(field.width, 1, kMaxNumericDigits);
  column.scale = std::clamp(field.decimals, 0, column.precision);
  return column;
}

bool IsNumeric(const PgColumn& column) {
  return column.type == ColumnType::kInteger || column.type == ColumnType::kDecimal;
}

std::string TypeName(const PgColumn& column) {
  switch (column.type) {
    case ColumnType::kInteger:
    case ColumnType::kDecimal:
      if (column.scale == 0 && column.precision <= 18) return "bigint";
      return "numeric(" + std::to_string(column.precision) + "," + std::to_string(column.scale) +
             ")";
    case ColumnType::kDate:
      return "date";
    case ColumnType::kBoolean:
      return "boolean";
    case ColumnType::kText:
      return "text";
  }
  return "text";
}

bool IsIsoDate(const std::string& text) {
  return text.size() == 10 && text[4] == '-' && text[7] == '-' &&
         IsValidDate(text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2));
}

// Text in COPY's text format: backslash, tab, newline and carriage return
// escaped.
void AppendCopyText(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
        break;
    }
  }
}

// One value as COPY data, or the reason its column cannot hold it.
class ValueEncoder {
 public:
  ValueEncoder(const Table& table, std::vector<PgColumn> columns)
      : table_(table), columns_(std::move(columns)) {}

  void Append(std::string& out, const FieldInfo& field, size_t column, const ColumnValue& value,
              int32_t record) const {
    if (value.kind == ColumnValue::Kind::kNull) {
      out += "\\N";
      return;
    }
    const PgColumn& type = columns_[column];
    if (IsNumeric(type)) {
      // Whatever the shared rule made of the bytes, the column takes only a
      // number it holds exactly; the exponent form shapefile writers store
      // is a number too.
      const std::optional<std::string> plain = PlainDecimal(value.text, kMaxNumericDigits);
      if (!plain) Refuse(field, record, value, "is not a number");
      if (!FitsPrecision(*plain, type.precision, type.scale)) {
        Refuse(field, record, value, "does not fit a " + TypeName(type) + " column unchanged");
      }
      out += *plain;
      return;
    }
    switch (type.type) {
      case ColumnType::kDate:
        if (!IsIsoDate(value.text)) Refuse(field, record, value, "is not a date");
        out += value.text;
        return;
      case ColumnType::kBoolean:
        if (value.kind != ColumnValue::Kind::kBoolean) {
          Refuse(field, record, value, "is not a logical value");
        }
        out += value.truth ? 't' : 'f';
        return;
      default:
        if (value.text.find('\0') != std::string::npos) {
          Refuse(field, record, value, "holds a NUL character, which PostgreSQL text cannot hold");
        }
        AppendCopyText(out, value.text);
        return;
    }
  }

 private:
  [[noreturn]] void Refuse(const FieldInfo& field, int32_t record, const ColumnValue& value,
                           const std::string& why) const {
    throw FileError(table_.path(), "record " + std::to_string(record) + ", field " + field.name +
                                       ": " + QuotedBytes(value.text) + " " + why +
                                       "; nothing was exported (tblkit check lists such values)");
  }

  const Table& table_;
  std::vector<PgColumn> columns_;
};

std::string CreateStatement(PgConnection& db, const std::string& table,
                            const std::vector<ExportColumn>& names,
                            const std::vector<PgColumn>& columns) {
  std::string sql = "CREATE TABLE " + table + " (";
  for (size_t i = 0; i < names.size(); ++i) {
    sql += db.Identifier(names[i].name) + " " + TypeName(columns[i]) + ", ";
  }
  return sql + db.Identifier(kDeletedColumn) + " boolean NOT NULL)";
}

void CopyRecords(PgConnection& db, Table& table, int32_t count,
                 const std::vector<ExportColumn>& columns, const Decoder& decode,
                 const ValueEncoder& encoder) {
  Progress progress("export", count);
  std::string chunk;
  chunk.reserve(kCopyChunk + 4096);
  for (int32_t record = 1; record <= count; ++record) {
    table.Go(record);
    for (size_t i = 0; i < columns.size(); ++i) {
      const ExportColumn& column = columns[i];
      encoder.Append(chunk, *column.field, i, ValueForColumn(table, column, record, decode),
                     record);
      chunk += '\t';
    }
    chunk += table.Deleted() ? "t\n" : "f\n";
    if (chunk.size() >= kCopyChunk) {
      db.SendCopy(chunk);
      chunk.clear();
    }
    progress.Update(record);
  }
  if (!chunk.empty()) db.SendCopy(chunk);
  progress.Finish();
}

}  // namespace

std::string ExportToPostgres(Table& table, int32_t records, const Decoder& decode,
                             const PostgresTarget& target) {
  PgConnection db(target.conninfo);
  const std::string name = target.name.empty() ? LowerCase(BaseNameOf(table.path())) : target.name;
  const std::string quoted = db.Identifier(name);
  const std::vector<ExportColumn> names = PlanPgColumns(table);
  std::vector<PgColumn> columns;
  for (const FieldInfo& field : table.fields()) columns.push_back(PgColumnOf(field));

  db.Execute("BEGIN");
  if (target.replace) db.Execute("DROP TABLE IF EXISTS " + quoted);
  try {
    db.Execute(CreateStatement(db, quoted, names, columns));
  } catch (const ToolError& error) {
    throw ToolError(std::string(error.what()) +
                    (target.replace ? "" : " (--replace replaces it, --as names another)"));
  }
  std::string list;
  for (const ExportColumn& column : names) list += db.Identifier(column.name) + ", ";
  list += db.Identifier(kDeletedColumn);
  db.BeginCopy("COPY " + quoted + " (" + list + ") FROM STDIN");
  CopyRecords(db, table, records, names, decode, ValueEncoder(table, columns));
  db.EndCopy();
  db.Execute("COMMIT");
  return "table " + quoted + " of " + db.Where();
}

}  // namespace tool
