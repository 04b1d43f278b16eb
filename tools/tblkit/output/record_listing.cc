#include "output/record_listing.h"

#include <CLI/CLI.hpp>

#include "output/record_cells.h"

namespace tool {
namespace {

// The deletion mark's column: "del" ('*' for a marked record) in the aligned
// table, "_deleted" elsewhere (CSV: "*" or empty; JSON: true or false).
constexpr const char* kDeletedColumn = "_deleted";

}  // namespace

void AddListingOptions(CLI::App& command, ListingOptions& options) {
  command.add_flag("--deleted", options.deleted,
                   "Also list the records marked deleted, with a column showing the mark");
  command.add_option("--fields", options.fields, "The fields to show, in this order: A,B,C");
  CLI::Option* csv = command.add_flag("--csv", options.csv, "Write CSV (RFC 4180) with a header row");
  CLI::Option* json = command.add_flag("--json", options.json, "Write JSON lines, one object per record");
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
  std::vector<Column> columns;
  if (aligned_) columns.push_back({"#", std::to_string(table.RecordCount()).size(), true});
  if (options.deleted) columns.push_back({aligned_ ? "del" : kDeletedColumn, 1, false});
  for (const Column& column : FieldColumns(fields_)) columns.push_back(column);
  writer_ = options.csv ? MakeCsvWriter(stdout) : options.json ? MakeJsonWriter(stdout) : MakeAlignedWriter(stdout);
  writer_->Begin(columns);
}

bool RecordListing::Write(int32_t record) {
  const bool deleted = table_.Deleted();
  if (deleted && !options_.deleted) return false;
  cells_.clear();
  if (aligned_) cells_.push_back({Cell::Kind::kNumber, std::to_string(record), false});
  if (options_.deleted) {
    if (options_.json) {
      cells_.push_back({Cell::Kind::kBool, std::string(), deleted});
    } else {
      cells_.push_back({Cell::Kind::kString, deleted ? "*" : "", false});
    }
  }
  for (const FieldInfo* field : fields_) cells_.push_back(FieldCell(table_, *field, record, decode_));
  writer_->Row(cells_);
  return true;
}

}  // namespace tool
