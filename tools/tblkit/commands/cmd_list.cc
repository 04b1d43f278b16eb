// tblkit list TABLE: the records in natural order, or in key order with
// --index, or those whose field holds a value with --where (by the index
// when its key is that field, else by sequential search), as an aligned
// table, CSV or JSON lines, text converted to UTF-8.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>

#include "base/raw_file.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "files/table_header.h"
#include "library/attached_index.h"
#include "library/search_value.h"
#include "library/table.h"
#include "output/record_listing.h"
#include "values/code_page.h"

namespace tool {
namespace {

struct ListOptions {
  std::string table;
  std::string index;
  std::string where;
  ListingOptions listing;
};

void ListNatural(Table& table, RecordListing& listing) {
  const int32_t count = listing.LastRecord();
  for (int32_t record = 1; record <= count; ++record) {
    table.Go(record);
    listing.Write(record);
  }
}

void ListByKey(AttachedIndex& index, RecordListing& listing) {
  for (int32_t record = index.First(); record > 0; record = index.Next()) listing.Write(record);
}

// The index holds the field's value as its key: a search, then the entries
// that follow with the same key.
void ListBySeek(AttachedIndex& index, const WhereClause& where, RecordListing& listing) {
  SearchKey key;
  key.numeric = index.header().numeric();
  if (!key.numeric) {
    key.text = where.bytes;
  } else if (where.field->type == 'D') {
    CvtDateToIndex(where.bytes.c_str(), &key.number);
  } else {
    key.number = where.number;
  }
  if (index.Seek(key.data()) != NDX_SEEK_EXACT) return;
  for (int32_t record = DbfRecno(index.table().get()); record > 0; record = index.Next()) {
    const std::optional<std::string> current = index.CurrentKey();
    if (!current || !key.Matches(index.header(), *current)) break;
    listing.Write(record);
  }
}

// Every record from the first on, in the table's order (key order with a
// controlling index), that holds the value: the library's sequential
// search, called again after each record it finds.
void ListByScan(Table& table, AttachedIndex* index, const WhereClause& where,
                RecordListing& listing) {
  if (table.RecordCount() == 0) return;
  if (index != nullptr) {
    if (index->First() == 0) return;
  } else {
    table.Go(1);
  }
  // Each round moves at least one record on: more rounds than the table
  // has records (or the index entries) mean the order leads round.
  const int64_t rounds = index != nullptr ? index->MaxSteps() : table.RecordCount();
  for (int64_t round = 0; round <= rounds; ++round) {
    const int32_t record = DbfLocate(table.get(), where.field->number, where.data());
    if (record <= 0) return;
    listing.Write(record);
    if (DbfSkip(table.get(), 1) != 0) return;
  }
  throw FileError(index != nullptr ? index->path() : table.path(),
                  "the walk does not end (the index is damaged)");
}

int RunList(const ListOptions& options) {
  const TableHeader header = ReadTableHeader(RawFile(options.table));
  Table table(options.table, DBF_OPEN_READONLY);
  const CodePageChoice choice =
      ChooseCodePage(options.table, options.listing.encoding, header.codePageMark);
  const Decoder decode(choice.encoding);
  const Encoder encode(choice.encoding);
  std::optional<WhereClause> where;
  if (!options.where.empty()) where = ParseWhere(table, options.where, encode);
  std::optional<AttachedIndex> index;
  if (!options.index.empty()) index.emplace(table, options.index);

  RecordListing listing(table, options.listing, decode);
  if (!where) {
    index ? ListByKey(*index, listing) : ListNatural(table, listing);
  } else if (index && index->KeyField() == where->field && where->field->type != 'L') {
    ListBySeek(*index, *where, listing);
  } else {
    ListByScan(table, index ? &*index : nullptr, *where, listing);
  }
  return listing.Finish() ? kExitOk : kExitFault;
}

}  // namespace

void AddListCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* command = app.add_subcommand("list", "List a table's records, memo texts included");
  command->add_option("TABLE", options->table, "The table (DBF file)")->required();
  command->add_option("--index", options->index, "List in the key order of this index (NDX file)");
  command->add_option(
      "--where", options->where,
      "Only the records whose field holds the value: FIELD=VALUE (dates as YYYY-MM-DD or "
      "YYYYMMDD); searched in the index when its key is that field");
  AddListingOptions(*command, options->listing);
  command->callback([options, &run] { run = [options] { return RunList(*options); }; });
}

}  // namespace tool
