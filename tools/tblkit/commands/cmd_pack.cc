// tblkit pack TABLE [--memo] [--index NDX...]: removes the records marked
// deleted; --memo also copies the memo texts into a compact memo file; the
// indexes given are rebuilt afterwards, as the records' numbers change.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "base/progress.h"
#include "base/raw_file.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "library/attached_index.h"
#include "library/exclusive_open.h"
#include "library/status_text.h"
#include "library/table.h"

namespace tool {
namespace {

struct PackOptions {
  std::string table;
  bool memo = false;
  std::vector<std::string> indexes;
};

int32_t CountDeleted(const std::string& path, int32_t& records, int& recordLength) {
  Table table(path, DBF_OPEN_READONLY);
  records = table.RecordCount();
  recordLength = table.get()->recordLength;
  int32_t deleted = 0;
  Progress progress("count", records);
  for (int32_t record = 1; record <= records; ++record) {
    table.Go(record);
    deleted += table.Deleted() ? 1 : 0;
    progress.Update(record);
  }
  return deleted;
}

int RunPack(const PackOptions& options) {
  for (const std::string& index : options.indexes) {
    if (!FileExists(index)) throw FileError(index, "does not exist");
  }
  int32_t records = 0;
  int recordLength = 0;
  const int32_t deleted = CountDeleted(options.table, records, recordLength);
  int16_t status;
  {
    CallProgress progress("pack", records, int64_t{records} * recordLength);
    status = DbfPack(options.table.c_str(), options.memo ? 1 : 0);
  }
  if (status != 0) throw FileError(options.table, "cannot be packed: " + StatusText(LibCall::kPack, status));
  std::printf("%s: %d records kept, %d marked deleted removed%s\n", options.table.c_str(), records - deleted,
              deleted, options.memo ? ", memo file compacted" : "");
  if (options.indexes.empty()) return kExitOk;
  const std::unique_ptr<Table> opened = OpenExclusiveIfAlone(options.table, "index rebuild");
  Table& table = *opened;
  for (const std::string& path : options.indexes) {
    AttachedIndex index(table, path);
    int16_t rebuilt;
    {
      CallProgress progress("rebuild", table.RecordCount(), int64_t{table.RecordCount()} * table.get()->recordLength);
      rebuilt = NdxReindex(table.get(), index.slot());
    }
    if (rebuilt != 0) throw FileError(path, "cannot be rebuilt: " + StatusText(LibCall::kIndexBuild, rebuilt));
    std::printf("%s: rebuilt\n", path.c_str());
  }
  table.Close();
  return kExitOk;
}

}  // namespace

void AddPackCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<PackOptions>();
  CLI::App* command = app.add_subcommand("pack", "Remove the records marked deleted for good");
  command->add_option("TABLE", options->table, "The table (DBF file); no other program may have it open")
      ->required();
  command->add_flag("--memo", options->memo, "Also copy the memo texts into a new, compact memo file");
  command->add_option("--index", options->indexes,
                      "An index of the table to rebuild afterwards (record numbers change); may be repeated");
  command->callback([options, &run] { run = [options] { return RunPack(*options); }; });
}

}  // namespace tool
