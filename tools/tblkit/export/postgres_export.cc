#include "export/postgres_export.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "export/column_type.h"
#include "export/pg_connection.h"
#include "field_value.h"
#include "progress.h"
#include "raw_file.h"
#include "record_cells.h"
#include "tool_error.h"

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

std::vector<std::string> ColumnNames(const std::vector<FieldInfo>& fields) {
  std::set<std::string> taken = {kDeletedColumn};
  std::vector<std::string> names;
  for (const FieldInfo& field : fields) {
    const std::string base = LowerCase(field.name);
    std::string name = base;
    for (int repeat = 2; taken.count(name) != 0; ++repeat)
      name = base + "_" + std::to_string(repeat);
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

std::string TypeName(const ColumnType& type) {
  switch (type.kind) {
    case ColumnKind::kInteger:
      return type.precision <= 18 ? "bigint" : "numeric(" + std::to_string(type.precision) + ")";
    case ColumnKind::kDecimal:
      return "numeric(" + std::to_string(type.precision) + "," + std::to_string(type.scale) + ")";
    case ColumnKind::kDate:
      return "date";
    case ColumnKind::kBoolean:
      return "boolean";
    case ColumnKind::kText:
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

// One table row as COPY data, or the reason a column cannot hold a value.
class RowEncoder {
 public:
  RowEncoder(const Table& table, std::vector<ColumnType> types)
      : table_(table), types_(std::move(types)) {}

  void Append(std::string& out, const FieldInfo& field, size_t column, const Cell& cell,
              int32_t record) const {
    if (cell.kind == Cell::Kind::kNull) {
      out += "\\N";
      return;
    }
    const ColumnType& type = types_[column];
    switch (type.kind) {
      case ColumnKind::kInteger:
      case ColumnKind::kDecimal: {
        // The exponent form shapefile writers store is a number too.
        const std::optional<std::string> plain = PlainDecimal(cell.text, kMaxNumericDigits);
        if (!plain) Refuse(field, record, cell, "is not a number");
        if (!FitsPrecision(*plain, type.precision, type.scale)) {
          Refuse(field, record, cell, "does not fit a " + TypeName(type) + " column unchanged");
        }
        out += *plain;
        return;
      }
      case ColumnKind::kDate:
        if (cell.kind != Cell::Kind::kString || !IsIsoDate(cell.text))
          Refuse(field, record, cell, "is not a date");
        out += cell.text;
        return;
      case ColumnKind::kBoolean:
        if (cell.kind != Cell::Kind::kBool) Refuse(field, record, cell, "is not a logical value");
        out += cell.truth ? 't' : 'f';
        return;
      case ColumnKind::kText:
        if (cell.text.find('\0') != std::string::npos) {
          Refuse(field, record, cell, "holds a NUL character, which PostgreSQL text cannot hold");
        }
        AppendCopyText(out, cell.text);
        return;
    }
  }

 private:
  [[noreturn]] void Refuse(const FieldInfo& field, int32_t record, const Cell& cell,
                           const std::string& why) const {
    throw FileError(table_.path(), "record " + std::to_string(record) + ", field " + field.name +
                                       ": " + QuotedBytes(cell.text) + " " + why +
                                       "; nothing was exported (tblkit check lists such values)");
  }

  const Table& table_;
  std::vector<ColumnType> types_;
};

std::string CreateStatement(PgConnection& db, const std::string& table,
                            const std::vector<std::string>& names,
                            const std::vector<ColumnType>& types) {
  std::string sql = "CREATE TABLE " + table + " (";
  for (size_t i = 0; i < names.size(); ++i)
    sql += db.Identifier(names[i]) + " " + TypeName(types[i]) + ", ";
  return sql + db.Identifier(kDeletedColumn) + " boolean NOT NULL)";
}

void CopyRecords(PgConnection& db, Table& table, const Decoder& decode, const RowEncoder& encoder) {
  const int32_t count = table.RecordCount();
  Progress progress("export", count);
  std::string chunk;
  chunk.reserve(kCopyChunk + 4096);
  for (int32_t record = 1; record <= count; ++record) {
    table.Go(record);
    size_t column = 0;
    for (const FieldInfo& field : table.fields()) {
      encoder.Append(chunk, field, column++, FieldCell(table, field, record, decode), record);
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

std::string ExportToPostgres(Table& table, const Decoder& decode, const PostgresTarget& target) {
  PgConnection db(target.conninfo);
  const std::string name = target.name.empty() ? LowerCase(BaseNameOf(table.path())) : target.name;
  const std::string quoted = db.Identifier(name);
  const std::vector<std::string> names = ColumnNames(table.fields());
  std::vector<ColumnType> types;
  for (const FieldInfo& field : table.fields()) types.push_back(ColumnTypeOf(field));

  db.Execute("BEGIN");
  if (target.replace) db.Execute("DROP TABLE IF EXISTS " + quoted);
  try {
    db.Execute(CreateStatement(db, quoted, names, types));
  } catch (const ToolError& error) {
    throw ToolError(std::string(error.what()) +
                    (target.replace ? "" : " (--replace replaces it, --as names another)"));
  }
  std::string columns;
  for (const std::string& column : names) columns += db.Identifier(column) + ", ";
  columns += db.Identifier(kDeletedColumn);
  db.BeginCopy("COPY " + quoted + " (" + columns + ") FROM STDIN");
  CopyRecords(db, table, decode, RowEncoder(table, types));
  db.EndCopy();
  db.Execute("COMMIT");
  return "table " + quoted + " of " + db.Where();
}

}  // namespace tool
