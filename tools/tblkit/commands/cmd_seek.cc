// tblkit seek TABLE NDX KEY: the records whose key is KEY (or begins with
// it, for character keys), found by the index.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/raw_file.h"
#include "commands/commands.h"
#include "files/table_header.h"
#include "library/attached_index.h"
#include "library/search_value.h"
#include "library/table.h"
#include "output/record_listing.h"
#include "values/code_page.h"

namespace tool {
namespace {

struct SeekOptions {
  std::string table;
  std::string index;
  std::string key;
  ListingOptions listing;
};

int RunSeek(const SeekOptions& options) {
  const TableHeader header = ReadTableHeader(RawFile(options.table));
  Table table(options.table, DBF_OPEN_READONLY);
  const CodePageChoice choice =
      ChooseCodePage(options.table, options.listing.encoding, header.codePageMark);
  const Decoder decode(choice.encoding);
  const Encoder encode(choice.encoding);
  AttachedIndex index(table, options.index);
  const SearchKey key = MakeSearchKey(index, options.key, encode);

  const int16_t status = index.Seek(key.data());
  if (status != NDX_SEEK_EXACT && status != NDX_SEEK_PARTIAL) {
    std::fprintf(stderr, "tblkit: %s: no key %s\n", options.index.c_str(), options.key.c_str());
    return kExitFault;
  }
  RecordListing listing(table, options.listing, decode);
  for (int32_t record = DbfRecno(table.get()); record > 0; record = index.Next()) {
    const std::optional<std::string> current = index.CurrentKey();
    if (!current || !key.Matches(index.header(), *current)) break;
    listing.Write(record);
  }
  return listing.Finish() ? kExitOk : kExitFault;
}

}  // namespace

void AddSeekCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<SeekOptions>();
  CLI::App* command = app.add_subcommand("seek",
                                         "List the records an index finds for a key (and, for "
                                         "character keys, for every key it begins)");
  command->add_option("TABLE", options->table, "The table (DBF file)")->required();
  command->add_option("NDX", options->index, "The index (NDX file)")->required();
  command->add_option("KEY", options->key, "The key: text, a number, or a date as YYYYMMDD")
      ->required();
  AddListingOptions(*command, options->listing);
  command->callback([options, &run] { run = [options] { return RunSeek(*options); }; });
}

}  // namespace tool
