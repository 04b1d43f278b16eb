#include "export/sqlite_export.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/progress.h"
#include "base/raw_file.h"
#include "base/tool_error.h"
#include "export/column_types.h"

namespace tool {
namespace {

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

void InsertRecords(Database& db, Table& table, int32_t records,
                   const std::vector<ExportColumn>& columns, const Decoder& decode,
                   const SqliteTarget& target) {
  std::string marks;
  for (size_t i = 0; i < columns.size(); ++i) marks += "?, ";
  marks += "?";
  Statement insert(db, "INSERT INTO " + QuotedName(target.name) + " VALUES (" + marks + ")");
  Progress progress("export", records);
  std::vector<ColumnValue> values(columns.size());
  for (int32_t record = 1; record <= records; ++record) {
    table.Go(record);
    int number = 1;
    for (const ExportColumn& column : columns) {
      ColumnValue& value = values[static_cast<size_t>(number - 1)];
      value = ValueForColumn(table, column, record, decode);
      insert.Bind(number++, value);
    }
    insert.BindBool(number, table.Deleted());
    insert.Step();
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
