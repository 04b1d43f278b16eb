// tblkit list TABLE: the records in natural order, as an aligned table, CSV
// or JSON lines, text converted to UTF-8.
#include <CLI/CLI.hpp>

#include <memory>

#include "code_page.h"
#include "commands.h"
#include "raw_file.h"
#include "record_cells.h"
#include "record_writer.h"
#include "table.h"
#include "table_header.h"

namespace tool {
namespace {

struct ListOptions {
  std::string table;
  bool deleted = false;
  std::string fields;
  bool csv = false;
  bool json = false;
  std::string encoding;
};

// The deletion mark's column: "del" ('*' for a marked record) in the aligned
// table, "_deleted" elsewhere (CSV: "*" or empty; JSON: true or false).
constexpr const char* kDeletedColumn = "_deleted";

int RunList(const ListOptions& options) {
  const TableHeader header = ReadTableHeader(RawFile(options.table));
  Table table(options.table, DBF_OPEN_READONLY);
  const CodePageChoice choice = ChooseCodePage(options.table, options.encoding, header.codePageMark);
  const Decoder decode(choice.encoding);
  const std::vector<const FieldInfo*> fields = SelectFields(table, options.fields);
  const bool aligned = !options.csv && !options.json;

  std::vector<Column> columns;
  if (aligned) columns.push_back({"#", std::to_string(table.RecordCount()).size(), true});
  if (options.deleted) columns.push_back({aligned ? "del" : kDeletedColumn, 1, false});
  for (const Column& column : FieldColumns(fields)) columns.push_back(column);

  std::unique_ptr<RecordWriter> writer = options.csv    ? MakeCsvWriter(stdout)
                                         : options.json ? MakeJsonWriter(stdout)
                                                        : MakeAlignedWriter(stdout);
  writer->Begin(columns);
  std::vector<Cell> cells;
  const int32_t count = table.RecordCount();
  for (int32_t record = 1; record <= count; ++record) {
    table.Go(record);
    if (table.Deleted() && !options.deleted) continue;
    cells.clear();
    if (aligned) cells.push_back({Cell::Kind::kNumber, std::to_string(record), false});
    if (options.deleted) {
      if (options.json) {
        cells.push_back({Cell::Kind::kBool, std::string(), table.Deleted()});
      } else {
        cells.push_back({Cell::Kind::kString, table.Deleted() ? "*" : "", false});
      }
    }
    for (const FieldInfo* field : fields) cells.push_back(FieldCell(table, *field, record, decode));
    writer->Row(cells);
  }
  writer->End();
  return kExitOk;
}

}  // namespace

void AddListCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* command = app.add_subcommand("list", "List a table's records, memo texts included");
  command->add_option("TABLE", options->table, "The table (DBF file)")->required();
  command->add_flag("--deleted", options->deleted,
                    "Also list the records marked deleted, with a column showing the mark");
  command->add_option("--fields", options->fields, "The fields to show, in this order: A,B,C");
  CLI::Option* csv = command->add_flag("--csv", options->csv, "Write CSV (RFC 4180) with a header row");
  CLI::Option* json = command->add_flag("--json", options->json, "Write JSON lines, one object per record");
  csv->excludes(json);
  command->add_option("--encoding", options->encoding,
                      "The table's code page (CP850, CP1252, UTF-8, ...; raw for bytes as stored)");
  command->callback([options, &run] { run = [options] { return RunList(*options); }; });
}

}  // namespace tool
