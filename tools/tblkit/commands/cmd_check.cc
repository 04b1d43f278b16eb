// tblkit check TABLE [NDX...] [--repair]: verifies a table and its indexes,
// one line per fault; exit status 1 when anything is wrong.  --repair
// rebuilds the indexes found wrong from their key expressions, saying so
// first, and checks them again.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "base/progress.h"
#include "base/tool_error.h"
#include "check/fault_log.h"
#include "check/index_check.h"
#include "check/table_check.h"
#include "commands/commands.h"
#include "library/status_text.h"
#include "library/table.h"

namespace tool {
namespace {

struct CheckOptions {
  std::string table;
  std::vector<std::string> indexes;
  bool repair = false;
};

struct IndexResult {
  std::string path;
  int64_t faults = 0;
  int64_t notes = 0;
  IndexSummary summary;
};

IndexResult CheckOneIndex(Table& table, const std::string& path) {
  IndexResult result;
  result.path = path;
  FaultLog log(path);
  try {
    result.summary = CheckIndex(table, path, log);
  } catch (const ToolError& error) {
    log.Add(error.what());
  }
  result.faults = log.count();
  result.notes = log.notes();
  return result;
}

// "no faults", "2 fault(s)", with the notes when there are any.
std::string Verdict(int64_t faults, int64_t notes) {
  std::string text = faults == 0 ? "no faults" : std::to_string(faults) + " fault(s)";
  if (notes > 0) text += ", " + std::to_string(notes) + " note(s)";
  return text;
}

void PrintIndexResult(const IndexResult& result) {
  const IndexSummary& summary = result.summary;
  std::printf("%s: key %s, %lld entries, depth %d, %d pages: %s\n", result.path.c_str(),
              summary.expressionText.c_str(), static_cast<long long>(summary.entries),
              summary.depth, summary.pages, Verdict(result.faults, result.notes).c_str());
}

// Builds the index anew from its expression in place of the file.
bool Rebuild(const std::string& tablePath, const IndexResult& result) {
  if (!result.summary.rebuildable) {
    std::printf("%s: cannot be rebuilt: its key expression gives no key for the table\n",
                result.path.c_str());
    return false;
  }
  std::printf("repair: rebuilding %s from %s on the key %s\n", result.path.c_str(),
              tablePath.c_str(), result.summary.expressionText.c_str());
  std::fflush(stdout);
  Table table(tablePath, DBF_OPEN_SHARED);
  int16_t slot;
  {
    CallProgress progress("rebuild", table.RecordCount(),
                          int64_t{table.RecordCount()} * table.get()->recordLength);
    slot = NdxCreate(table.get(), result.path.c_str(), result.summary.expression.c_str());
  }
  if (slot < 0) {
    std::printf("%s: the rebuild failed: %s\n", result.path.c_str(),
                StatusText(LibCall::kIndexBuild, slot).c_str());
    return false;
  }
  table.Close();
  return true;
}

int RunCheck(const CheckOptions& options) {
  int64_t faults = 0;
  std::vector<IndexResult> results;
  {
    std::unique_ptr<Table> table;
    {
      FaultLog log(options.table);
      try {
        table = std::make_unique<Table>(options.table, DBF_OPEN_READONLY);
        table->LockWhole();  // what is checked does not change meanwhile
      } catch (const ToolError& error) {
        log.Add(std::string("cannot be checked: ") + error.what());
        if (table == nullptr) {
          try {
            CheckUnopenedTable(options.table, log);
          } catch (const ToolError& error) {
            log.Add(error.what());
          }
        }
        return kExitFault;
      }
      const TableSummary summary = CheckTable(*table, log);
      faults += log.count();
      std::printf("%s: %d records (%d marked deleted), %zu fields: %s\n", options.table.c_str(),
                  summary.records, summary.deleted, table->fields().size(),
                  Verdict(log.count(), log.notes()).c_str());
    }
    for (const std::string& path : options.indexes) {
      results.push_back(CheckOneIndex(*table, path));
      PrintIndexResult(results.back());
    }
  }
  for (const IndexResult& result : results) {
    if (result.faults == 0) continue;
    if (!options.repair || !Rebuild(options.table, result)) {
      faults += result.faults;
      continue;
    }
    Table table(options.table, DBF_OPEN_READONLY);
    table.LockWhole();
    const IndexResult again = CheckOneIndex(table, result.path);
    PrintIndexResult(again);
    faults += again.faults;
  }
  return faults == 0 ? kExitOk : kExitFault;
}

}  // namespace

void AddCheckCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand(
      "check",
      "Verify a table and its indexes, one line per fault; exit status 1 when anything is wrong");
  command->add_option("TABLE", options->table, "The table (DBF file)")->required();
  command->add_option("NDX", options->indexes, "Indexes (NDX files) of the table to verify");
  command->add_flag("--repair", options->repair,
                    "Rebuild the indexes found wrong, and check them again");
  command->callback([options, &run] { run = [options] { return RunCheck(*options); }; });
}

}  // namespace tool
