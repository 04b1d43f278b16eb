// tblkit index create TABLE NDX EXPR, tblkit index rebuild TABLE NDX...
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "base/progress.h"
#include "base/raw_file.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "files/ndx_file.h"
#include "library/attached_index.h"
#include "library/exclusive_open.h"
#include "library/status_text.h"
#include "library/table.h"

namespace tool {
namespace {

struct IndexCreateOptions {
  std::string table;
  std::string index;
  std::string expression;
  bool force = false;
};

struct IndexRebuildOptions {
  std::string table;
  std::vector<std::string> indexes;
};

void Describe(const std::string& path, int32_t records) {
  const RawFile file(path);
  const NdxHeaderInfo header = ReadNdxHeader(file);
  std::printf("%s: key %s (%s, %u bytes) of %d records, %d pages\n", path.c_str(), header.ExpressionText().c_str(),
              header.numeric() ? "numeric or date" : "character", header.keyLength, records, header.pageCount);
}

int RunIndexCreate(const IndexCreateOptions& options) {
  if (!options.force && FileExists(options.index)) throw UsageError(options.index + " exists (--force replaces it)");
  const std::unique_ptr<Table> opened = OpenExclusiveIfAlone(options.table, "index build");
  Table& table = *opened;
  int16_t slot;
  {
    CallProgress progress("build", table.RecordCount(), int64_t{table.RecordCount()} * table.get()->recordLength);
    slot = NdxCreate(table.get(), options.index.c_str(), options.expression.c_str());
  }
  if (slot < 0) {
    throw FileError(options.index, "cannot be built for \"" + options.expression +
                                       "\": " + StatusText(LibCall::kIndexBuild, slot));
  }
  const int32_t records = table.RecordCount();
  table.Close();
  Describe(options.index, records);
  return kExitOk;
}

int RunIndexRebuild(const IndexRebuildOptions& options) {
  const std::unique_ptr<Table> opened = OpenExclusiveIfAlone(options.table, "index rebuild");
  Table& table = *opened;
  for (const std::string& path : options.indexes) {
    AttachedIndex index(table, path);
    int16_t status;
    {
      CallProgress progress("rebuild", table.RecordCount(), int64_t{table.RecordCount()} * table.get()->recordLength);
      status = NdxReindex(table.get(), index.slot());
    }
    if (status != 0) throw FileError(path, "cannot be rebuilt: " + StatusText(LibCall::kIndexBuild, status));
  }
  const int32_t records = table.RecordCount();
  table.Close();
  for (const std::string& path : options.indexes) Describe(path, records);
  return kExitOk;
}

}  // namespace

void AddIndexCommand(CLI::App& app, Runner& run) {
  CLI::App* command = app.add_subcommand("index", "Build an index, or rebuild indexes from their tables");
  command->require_subcommand(1, 1);

  auto create = std::make_shared<IndexCreateOptions>();
  CLI::App* createCommand = command->add_subcommand("create", "Build an index (NDX file) on a key expression");
  createCommand->add_option("TABLE", create->table, "The table (DBF file)")->required();
  createCommand->add_option("NDX", create->index, "The index file to build")->required();
  createCommand->add_option("EXPR", create->expression, "The key expression, as NAME or UPPER(NAME)+DTOS(BORN)")
      ->required();
  createCommand->add_flag("--force", create->force, "Replace an existing index file");
  createCommand->callback([create, &run] { run = [create] { return RunIndexCreate(*create); }; });

  auto rebuild = std::make_shared<IndexRebuildOptions>();
  CLI::App* rebuildCommand = command->add_subcommand("rebuild", "Rebuild indexes in place from the table's records");
  rebuildCommand->add_option("TABLE", rebuild->table, "The table (DBF file)")->required();
  rebuildCommand->add_option("NDX", rebuild->indexes, "The index files")->required();
  rebuildCommand->callback([rebuild, &run] { run = [rebuild] { return RunIndexRebuild(*rebuild); }; });
}

}  // namespace tool
