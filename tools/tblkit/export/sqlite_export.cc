#include "export/sqlite_export.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "base/progress.h"
#include "base/raw_file.h"
#include "base/tool_error.h"
#include "export/column_types.h"

namespace tool {
namespace {

// Rows a multi-row INSERT carries.
constexpr size_t kBatchRows = 32;

// Integers in INTEGER columns, decimals in REAL, dates as ISO text in a DATE
// column, logicals 0/1 in a BOOLEAN column.  (An INTEGER column would turn
// the text of a larger integer into REAL: such fields are TEXT columns.)
const char* SqliteType(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger:
      return "INTEGER";
    case ColumnType::kDecimal:
      return "REAL";
    case ColumnType::kDate:
      return "DATE";
    case ColumnType::kBoolean:
      return "BOOLEAN";
    case ColumnType::kText:
      break;
  }
  return "TEXT";
}

class Database {
 public:
  explicit Database(const std::string& path) : path_(path) {
    // One connection, used by one thread: SQLite's own mutexes would only
    // cost time.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw FileError(path, "cannot be opened as an SQLite database: " + why);
    }
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message != nullptr ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw FileError(path_, why);
    }
  }
  sqlite3* get() const { return db_; }
  void Fail() const { throw FileError(path_, sqlite3_errmsg(db_)); }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Database& db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      db.Fail();
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // `value` must stay unchanged until Step: its text is not copied.
  void Bind(int column, const ColumnValue& value) {
    int result = SQLITE_OK;
    switch (value.kind) {
      case ColumnValue::Kind::kNull:
        result = sqlite3_bind_null(statement_, column);
        break;
      case ColumnValue::Kind::kBoolean:
        result = sqlite3_bind_int(statement_, column, value.truth ? 1 : 0);
        break;
      case ColumnValue::Kind::kInteger:
        result =
            sqlite3_bind_int64(statement_, column, std::strtoll(value.text.c_str(), nullptr, 10));
        break;
      case ColumnValue::Kind::kDecimal:
        result = sqlite3_bind_double(statement_, column, std::strtod(value.text.c_str(), nullptr));
        break;
      case ColumnValue::Kind::kText:
        result = sqlite3_bind_text(statement_, column, value.text.data(),
                                   static_cast<int>(value.text.size()), SQLITE_STATIC);
        break;
    }
    if (result != SQLITE_OK) db_.Fail();
  }
  void BindBool(int column, bool value) {
    if (sqlite3_bind_int(statement_, column, value ? 1 : 0) != SQLITE_OK) db_.Fail();
  }
  void Step() {
    if (sqlite3_step(statement_) != SQLITE_DONE) db_.Fail();
    sqlite3_reset(statement_);
  }

 private:
  Database& db_;
  sqlite3_stmt* statement_ = nullptr;
};

void CreateSqliteTable(Database& db, const std::vector<ExportColumn>& columns,
                       const SqliteTarget& target) {
  if (target.replace) db.Execute("DROP TABLE IF EXISTS " + QuotedName(target.name));
  std::string list;
  for (const ExportColumn& column : columns) {
    list += QuotedName(column.name) + " " + SqliteType(column.type) + ", ";
  }
  list += QuotedName(kDeletedColumn) + " BOOLEAN NOT NULL";
  try {
    db.Execute("CREATE TABLE " + QuotedName(target.name) + " (" + list + ")");
  } catch (const ToolError& error) {
    throw ToolError(std::string(error.what()) +
                    (target.replace ? "" : " (--replace replaces it, --as names another)"));
  }
}

// INSERT of `rows` rows of `width` values each.
std::string InsertStatement(const SqliteTarget& target, size_t width, int rows) {
  std::string row = "(";
  for (size_t i = 0; i < width; ++i) row += i == 0 ? "?" : ", ?";
  row += ")";
  std::string sql = "INSERT INTO " + QuotedName(target.name) + " VALUES ";
  for (int i = 0; i < rows; ++i) sql += (i == 0 ? "" : ", ") + row;
  return sql;
}

// Records go in by batches of rows, one statement step a batch (SQLite's
// work per step is then shared by the rows); the last records that fill no
// batch go in one by one.
void InsertRecords(Database& db, Table& table, int32_t records,
                   const std::vector<ExportColumn>& columns, const Decoder& decode,
                   const SqliteTarget& target) {
  const size_t width = columns.size() + 1;  // and the deletion mark
  // SQLite allows 32,766 parameters a statement.
  const int batch = static_cast<int>(std::min<size_t>(kBatchRows, 32766 / width));
  Statement single(db, InsertStatement(target, width, 1));
  std::optional<Statement> batched;
  if (batch > 1 && records >= batch) batched.emplace(db, InsertStatement(target, width, batch));
  // Records 1 to `inBatches` fill whole batches.
  const int32_t inBatches = batched ? records / batch * batch : 0;
  Progress progress("export", records);
  // Bound texts are not copied: each row's values stay here until its step.
  std::vector<ColumnValue> values(columns.size() * static_cast<size_t>(batch));
  std::vector<char> deleted(static_cast<size_t>(batch));
  int held = 0;
  for (int32_t record = 1; record <= records; ++record) {
    table.Go(record);
    const size_t first = static_cast<size_t>(held) * columns.size();
    for (size_t i = 0; i < columns.size(); ++i) {
      values[first + i] = ValueForColumn(table, columns[i], record, decode);
    }
    deleted[static_cast<size_t>(held)] = table.Deleted();
    ++held;
    if (record <= inBatches && held == batch) {
      int number = 1;
      for (int row = 0; row < batch; ++row) {
        for (size_t i = 0; i < columns.size(); ++i) {
          batched->Bind(number++, values[static_cast<size_t>(row) * columns.size() + i]);
        }
        batched->BindBool(number++, deleted[static_cast<size_t>(row)] != 0);
      }
      batched->Step();
      held = 0;
    } else if (record > inBatches) {  // past the last whole batch: one by one
      for (size_t i = 0; i < columns.size(); ++i) {
        single.Bind(static_cast<int>(i) + 1, values[first + i]);
      }
      single.BindBool(static_cast<int>(columns.size()) + 1,
                      deleted[static_cast<size_t>(held - 1)] != 0);
      single.Step();
      held = 0;
    }
    progress.Update(record);
  }
}

}  // namespace

void ExportToSqlite(Table& table, int32_t records, const Decoder& decode,
                    const SqliteTarget& target) {
  const std::vector<ExportColumn> columns = PlanColumns(table, records);
  const bool existed = FileExists(target.database);
  bool done = false;
  std::unique_ptr<Database> db = std::make_unique<Database>(target.database);
  const auto cleanup = [&] {
    db.reset();
    if (!existed && !done) std::remove(target.database.c_str());
  };
  try {
    db->Execute("BEGIN IMMEDIATE");
    CreateSqliteTable(*db, columns, target);
    InsertRecords(*db, table, records, columns, decode, target);
    db->Execute("COMMIT");
    done = true;
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

}  // namespace tool
