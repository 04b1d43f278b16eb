// tblkit export TABLE --sqlite DB [--as NAME]: the table as a database table
// with typed columns, written in one transaction.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "base/raw_file.h"
#include "base/tool_error.h"
#include "check/table_structure.h"
#include "commands/commands.h"
#include "export/column_types.h"
#include "export/sqlite_export.h"
#include "files/table_header.h"
#include "library/table.h"
#include "values/code_page.h"

namespace tool {
namespace {

struct ExportOptions {
  std::string table;
  std::string database;
  std::string name;
  std::string encoding;
  bool replace = false;
  bool force = false;
};

int RunExport(const ExportOptions& options) {
  const TableHeader header = ReadTableHeader(RawFile(options.table));
  Table table(options.table, DBF_OPEN_READONLY);
  table.LockWhole();  // the export is one state of the table
  RefuseDamagedStructure(table, options.force);
  const RecordSpan span = RecordsToRead(table);
  const CodePageChoice choice =
      ChooseCodePage(options.table, options.encoding, header.codePageMark);
  const Decoder decode(choice.encoding);
  SqliteTarget target;
  target.database = options.database;
  target.name = options.name.empty() ? BaseNameOf(options.table) : options.name;
  target.replace = options.replace;
  ExportToSqlite(table, span.held, decode, target);
  std::printf("%s: %d records exported to table %s of %s\n", options.table.c_str(), span.held,
              QuotedName(target.name).c_str(), options.database.c_str());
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
  CLI::App* command =
      app.add_subcommand("export", "Write a table into an SQLite database, in one transaction");
  command->add_option("TABLE", options->table, "The table (DBF file)")->required();
  command
      ->add_option("--sqlite", options->database, "The SQLite database file (created when missing)")
      ->required();
  command->add_option("--as", options->name,
                      "The name of the SQLite table (default: the table's base name)");
  command->add_flag("--replace", options->replace, "Replace an SQLite table of that name");
  command->add_flag("--force", options->force,
                    "Export a table whose structure is damaged (values may come out wrong)");
  command->add_option("--encoding", options->encoding,
                      "The table's code page (CP850, CP1252, UTF-8, ...; raw for bytes as stored)");
  command->callback([options, &run] { run = [options] { return RunExport(*options); }; });
}

}  // namespace tool
