#include "output/record_listing.h"

#include <CLI/CLI.hpp>

#include "output/record_cells.h"
#include "values/column_names.h"

namespace tool {
namespace {

// The deletion mark's column: "del" ('*' for a marked record) in the aligned
// table, "_deleted" elsewhere (CSV: "*" or empty; JSON: true or false).  The
// record number's: "#" in the aligned table, "_recno" elsewhere.
constexpr const char* kDeletedColumn = "_deleted";
constexpr const char* kRecnoColumn = "_recno";

}  // namespace

void AddListingOptions(CLI::App& command, ListingOptions& options) {
  command.add_flag("--deleted", options.deleted,
                   "Also list the records marked deleted, with a column showing the mark");
  command.add_flag("--recno", options.recno,
                   "Give each record's number in a first column _recno (the table form always "
                   "shows it)");
  command.add_flag("--force", options.force,
                   "List a table whose structure is damaged (values may come out wrong)");
  command.add_option("--fields", options.fields, "The fields to show, in this order: A,B,C");
  CLI::Option* csv =
      command.add_flag("--csv", options.csv, "Write CSV (RFC 4180) with a header row");
  CLI::Option* json =
      command.add_flag("--json", options.json, "Write JSON lines, one object per record");
  csv->excludes(json);
  command.add_option("--encoding", options.encoding,
                     "The table's code page (CP850, CP1252, UTF-8, ...; raw for bytes as stored)");
}

RecordListing::RecordListing(Table& table, const ListingOptions& options, const Decoder& decode)
    : table_(table),
      options_(options),
      decode_(decode),
      aligned_(!options.csv && !options.json),
      fields_(SelectFields(table, options.fields)) {
  RefuseDamagedStructure(table, options.force);
  span_ = RecordsToRead(table);
  std::vector<Column> columns;
  if (aligned_) {
    columns.push_back({"#", std::to_string(table.RecordCount()).size(), true});
  } else if (options.recno) {
    columns.push_back({kRecnoColumn, 0, true});
  }
  if (options.deleted) columns.push_back({aligned_ ? "del" : kDeletedColumn, 1, false});
  const size_t first = columns.size();
  for (const Column& column : FieldColumns(fields_)) columns.push_back(column);
  if (options.json) {
    // JSON readers keep one value a key: repeated field names are renamed.
    std::vector<std::string> names;
    for (const Column& column : columns) names.push_back(column.name);
    const ColumnNames unique = UniqueColumnNames(names);
    TellRenames(table.path(), unique);
    for (size_t i = first; i < columns.size(); ++i) columns[i].name = unique.names[i];
  }
  writer_ = options.csv    ? MakeCsvWriter(stdout)
            : options.json ? MakeJsonWriter(stdout)
                           : MakeAlignedWriter(stdout);
  writer_->Begin(columns);
}

bool RecordListing::Write(int32_t record) {
  if (record > span_.held) return false;
  const bool deleted = table_.Deleted();
  if (deleted && !options_.deleted) return false;
  cells_.clear();
  if (aligned_ || options_.recno)
    cells_.push_back({Cell::Kind::kNumber, std::to_string(record), false});
  if (options_.deleted) {
    if (options_.json) {
      cells_.push_back({Cell::Kind::kBool, std::string(), deleted});
    } else {
      cells_.push_back({Cell::Kind::kString, deleted ? "*" : "", false});
    }
  }
  for (const FieldInfo* field : fields_)
    cells_.push_back(FieldCell(table_, *field, record, decode_));
  writer_->Row(cells_);
  return true;
}

bool RecordListing::Finish() {
  writer_->End();
  if (!span_.Short()) return true;
  std::fflush(stdout);
  std::fprintf(stderr,
               "tblkit: %s: %s: listed none after record %d (tblkit check shows what is wrong)\n",
               table_.path().c_str(), span_.Shortfall().c_str(), span_.held);
  return false;
}

}  // namespace tool
