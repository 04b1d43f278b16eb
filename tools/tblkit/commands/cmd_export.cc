// tblkit export TABLE --sqlite DB | --postgres CONNINFO [--as NAME]: the
// table as a database table with typed columns, written in one transaction.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "base/raw_file.h"
#include "base/tool_error.h"
#include "check/table_structure.h"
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
  bool force = false;
};

// Records 1 to `records` are written; returns what the summary says they
// went to.
std::string ExportToDatabase(const ExportOptions& options, Table& table, int32_t records,
                             const Decoder& decode) {
  if (options.postgres.empty()) {
    SqliteTarget target;
    target.database = options.database;
    target.name = options.name.empty() ? BaseNameOf(options.table) : options.name;
    target.replace = options.replace;
    ExportToSqlite(table, records, decode, target);
    return "table " + QuotedName(target.name) + " of " + options.database;
  }
#ifdef TBLKIT_WITH_POSTGRES
  return ExportToPostgres(table, records, decode,
                          {options.postgres, options.name, options.replace});
#else
  (void)table, (void)records, (void)decode;
  throw ToolError(
      "this tblkit was built without libpq: --postgres is not available (Debian: libpq-dev)");
#endif
}

int RunExport(const ExportOptions& options) {
  const TableHeader header = ReadTableHeader(RawFile(options.table));
  Table table(options.table, DBF_OPEN_READONLY);
  table.LockWhole();  // the export is one state of the table
  RefuseDamagedStructure(table, options.force);
  const RecordSpan span = RecordsToRead(table);
  const CodePageChoice choice =
      ChooseCodePage(options.table, options.encoding, header.codePageMark);
  const Decoder decode(choice.encoding);
  const std::string where = ExportToDatabase(options, table, span.held, decode);
  std::printf("%s: %d records exported to %s\n", options.table.c_str(), span.held, where.c_str());
  if (span.Short()) {
    std::fprintf(stderr, "tblkit: %s: %s: exported those (tblkit check shows what is wrong)\n",
                 options.table.c_str(), span.Shortfall().c_str());
    return kExitFault;
  }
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
  command->add_flag("--force", options->force,
                    "Export a table whose structure is damaged (values may come out wrong)");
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
