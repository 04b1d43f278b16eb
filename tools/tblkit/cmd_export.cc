// tblkit export TABLE --sqlite DB | --postgres CONNINFO [--as NAME]: the
// table as an SQLite or PostgreSQL table with typed columns, written in one
// transaction.
#include <CLI/CLI.hpp>
#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "code_page.h"
#include "commands.h"
#include "export/column_type.h"
#ifdef TBLKIT_WITH_POSTGRES
#include "export/postgres_export.h"
#endif
#include "field_value.h"
#include "memo_file.h"
#include "progress.h"
#include "raw_file.h"
#include "record_cells.h"
#include "table.h"
#include "table_header.h"
#include "tool_error.h"

namespace tool {
namespace {

struct ExportOptions {
  std::string table;
  std::string database;
  std::string postgres;
  std::string name;
  std::string encoding;
  bool replace = false;
};

// Makes any name usable as an SQL identifier by doubling the quotes inside it: a"b becomes "a""b".
// Table and column names cannot be bound as parameters, so they have to go into the SQL text this
// way.
std::string QuotedName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Integers of at most 18 digits are INTEGER, other numbers REAL; dates are
// ISO text in a DATE column; logicals 0/1 in a BOOLEAN column.
bool IsSqliteInteger(const FieldInfo& field) {
  const ColumnType type = ColumnTypeOf(field);
  return type.kind == ColumnKind::kInteger && type.precision <= 18;
}

std::string SqliteType(const FieldInfo& field) {
  switch (ColumnTypeOf(field).kind) {
    case ColumnKind::kInteger: return IsSqliteInteger(field) ? "INTEGER" : "REAL";
    case ColumnKind::kDecimal: return "REAL";
    case ColumnKind::kDate: return "DATE";
    case ColumnKind::kBoolean: return "BOOLEAN";
    case ColumnKind::kText: return "TEXT";
  }
  return "TEXT";
}

// Owns the connection and turns SQLite errors into FileErrors that name the database file.
class Database {
 public:
  explicit Database(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      // A failed open usually still yields a handle, which carries the message and has to be
      // closed here, because the destructor does not run when the constructor throws. The text is
      // copied before the close frees it.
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
      // The message is allocated by SQLite, so it is copied and then freed before the throw.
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
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) db.Fail();
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int column, const Cell& cell, const FieldInfo& field) {
    int result = SQLITE_OK;
    switch (cell.kind) {
      case Cell::Kind::kNull: result = sqlite3_bind_null(statement_, column); break;
      case Cell::Kind::kBool: result = sqlite3_bind_int(statement_, column, cell.truth ? 1 : 0); break;
      case Cell::Kind::kNumber:
        if (IsSqliteInteger(field)) {
          result = sqlite3_bind_int64(statement_, column, std::stoll(cell.text));
        } else {
          result = sqlite3_bind_double(statement_, column, std::stod(cell.text));
        }
        break;
      case Cell::Kind::kString:
        result = sqlite3_bind_text(statement_, column, cell.text.data(), static_cast<int>(cell.text.size()),
                                   SQLITE_TRANSIENT);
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

// A numeric value whose whole part has a fraction in an INTEGER column, or
// text that is no number, goes in as the text stored.
Cell ForColumn(Cell cell, const FieldInfo& field) {
  if (cell.kind == Cell::Kind::kNumber && IsSqliteInteger(field) &&
      cell.text.find('.') != std::string::npos) {
    cell.kind = Cell::Kind::kString;
  }
  return cell;
}

int RunPostgresExport(const ExportOptions& options, Table& table, const Decoder& decode) {
#ifdef TBLKIT_WITH_POSTGRES
  const std::string where = ExportToPostgres(table, decode, {options.postgres, options.name, options.replace});
  std::printf("%s: %d records exported to %s\n", options.table.c_str(), table.RecordCount(), where.c_str());
  return kExitOk;
#else
  (void)options, (void)table, (void)decode;
  throw ToolError("this tblkit was built without libpq: --postgres is not available (Debian: libpq-dev)");
#endif
}

int RunExport(const ExportOptions& options) {
  const TableHeader header = ReadTableHeader(RawFile(options.table));
  Table table(options.table, DBF_OPEN_READONLY);
  table.LockWhole();  // the export is one state of the table
  const CodePageChoice choice = ChooseCodePage(options.table, options.encoding, header.codePageMark);
  const Decoder decode(choice.encoding);
  if (!options.postgres.empty()) return RunPostgresExport(options, table, decode);
  const std::string name = options.name.empty() ? BaseNameOf(options.table) : options.name;

  const bool existed = FileExists(options.database);
  bool done = false;
  std::unique_ptr<Database> db = std::make_unique<Database>(options.database);
  // A database file this export made is removed again when it fails.
  const auto cleanup = [&] {
    db.reset();
    if (!existed && !done) std::remove(options.database.c_str());
  };
  try {
    db->Execute("BEGIN IMMEDIATE");
    if (options.replace) db->Execute("DROP TABLE IF EXISTS " + QuotedName(name));
    std::string columns, marks;
    for (const FieldInfo& field : table.fields()) {
      columns += QuotedName(field.name) + " " + SqliteType(field) + ", ";
      marks += "?, ";
    }
    columns += QuotedName(kDeletedColumn) + " BOOLEAN NOT NULL";
    marks += "?";
    try {
      db->Execute("CREATE TABLE " + QuotedName(name) + " (" + columns + ")");
    } catch (const ToolError& error) {
      throw ToolError(std::string(error.what()) + (options.replace ? "" : " (--replace replaces it, --as names another)"));
    }
    {
      Statement insert(*db, "INSERT INTO " + QuotedName(name) + " VALUES (" + marks + ")");
      const int32_t count = table.RecordCount();
      Progress progress("export", count);
      for (int32_t record = 1; record <= count; ++record) {
        table.Go(record);
        int column = 1;
        for (const FieldInfo& field : table.fields()) {
          insert.Bind(column++, ForColumn(FieldCell(table, field, record, decode), field), field);
        }
        insert.BindBool(column, table.Deleted());
        insert.Step();
        progress.Update(record);
      }
    }
    db->Execute("COMMIT");
    done = true;
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
  std::printf("%s: %d records exported to table %s of %s\n", options.table.c_str(), table.RecordCount(),
              QuotedName(name).c_str(), options.database.c_str());
  return kExitOk;
}

}  // namespace

void AddExportCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command =
      app.add_subcommand("export", "Write a table into an SQLite or PostgreSQL database, in one transaction");
  command->add_option("TABLE", options->table, "The table (DBF file)")->required();
  CLI::Option* sqlite =
      command->add_option("--sqlite", options->database, "The SQLite database file (created when missing)");
  CLI::Option* postgres = command->add_option(
      "--postgres", options->postgres, "A PostgreSQL connection string (\"host=... dbname=...\" or postgresql://...)");
  sqlite->excludes(postgres);
  command->add_option("--as", options->name,
                      "The name of the new table (default: the table's base name, in lower case for PostgreSQL)");
  command->add_flag("--replace", options->replace, "Replace a table of that name");
  command->add_option("--encoding", options->encoding,
                      "The table's code page (CP850, CP1252, UTF-8, ...; raw for bytes as stored)");
  command->callback([options, &run] {
    if (options->database.empty() && options->postgres.empty()) {
      throw CLI::RequiredError("one of --sqlite and --postgres");
    }
    run = [options] { return RunExport(*options); };
  });
}

}  // namespace tool
