// tblkit export TABLE --sqlite DB | --postgres CONNINFO [--as NAME]: the
// table as a database table with typed columns, written in one transaction.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "base/raw_file.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "export/column_types.h"
#include "export/sqlite_export.h"
#ifdef TBLKIT_WITH_POSTGRES
#include "export/postgres_export.h"
#endif
#include "files/table_header.h"
#include "library/table.h"
#include "values/code_page.h"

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

int RunPostgresExport(const ExportOptions& options, Table& table, const Decoder& decode) {
#ifdef TBLKIT_WITH_POSTGRES
  const std::string where =
      ExportToPostgres(table, decode, {options.postgres, options.name, options.replace});
  std::printf("%s: %d records exported to %s\n", options.table.c_str(), table.RecordCount(),
              where.c_str());
  return kExitOk;
#else
  (void)options, (void)table, (void)decode;
  throw ToolError(
      "this tblkit was built without libpq: --postgres is not available (Debian: libpq-dev)");
#endif
}

int RunExport(const ExportOptions& options) {
  const TableHeader header = ReadTableHeader(RawFile(options.table));
  Table table(options.table, DBF_OPEN_READONLY);
  table.LockWhole();  // the export is one state of the table
  const CodePageChoice choice =
      ChooseCodePage(options.table, options.encoding, header.codePageMark);
  const Decoder decode(choice.encoding);
  if (!options.postgres.empty()) return RunPostgresExport(options, table, decode);
  SqliteTarget target;
  target.database = options.database;
  target.name = options.name.empty() ? BaseNameOf(options.table) : options.name;
  target.replace = options.replace;
  const int32_t records = ExportToSqlite(table, decode, target);
  std::printf("%s: %d records exported to table %s of %s\n", options.table.c_str(), records,
              QuotedName(target.name).c_str(), options.database.c_str());
  return kExitOk;
}

}  // namespace

void AddExportCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = app.add_subcommand(
      "export", "Write a table into an SQLite or PostgreSQL database, in one transaction");
  command->add_option("TABLE", options->table, "The table (DBF file)")->required();
  CLI::Option* sqlite = command->add_option("--sqlite", options->database,
                                            "The SQLite database file (created when missing)");
  CLI::Option* postgres = command->add_option(
      "--postgres", options->postgres,
      "A PostgreSQL connection string (\"host=... dbname=...\" or postgresql://...)");
  sqlite->excludes(postgres);
  command->add_option("--as", options->name,
                      "The name of the new table (default: the table's base name, in lower case "
                      "for PostgreSQL)");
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
