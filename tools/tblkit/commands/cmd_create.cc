// tblkit create TABLE 'NAME C(20), BORN D, AMOUNT N(10,2), ACTIVE L, NOTES M'
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "base/raw_file.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "files/memo_file.h"
#include "library/status_text.h"
#include "library/table.h"
#include "values/code_page.h"
#include "values/field_list.h"

namespace tool {
namespace {

struct CreateOptions {
  std::string table;
  std::string fields;
  std::string encoding;
  bool force = false;
};

// The code page goes into a .cpg file beside the table; header byte 29 is
// left as the library writes it.
void WriteCpgFile(const std::string& tablePath, const std::string& encoding) {
  const std::string path = DirectoryOf(tablePath) + BaseNameOf(tablePath) + ".cpg";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file || std::fprintf(file.get(), "%s\n", encoding.c_str()) < 0 || std::fflush(file.get()) != 0) {
    throw FileError(path, "cannot be written");
  }
}

int RunCreate(const CreateOptions& options) {
  const std::vector<DbfFieldDesc> fields = ParseFieldList(options.fields);
  std::string encoding;
  if (!options.encoding.empty()) encoding = ChooseCodePage(options.table, options.encoding, 0).encoding;
  if (!options.force) {
    if (FileExists(options.table)) throw UsageError(options.table + " exists (--force replaces it)");
    bool memo = false;
    for (const DbfFieldDesc& field : fields) memo = memo || field.type == 'M';
    const std::string memoPath = MemoFilePath(options.table);
    if (memo && FileExists(memoPath)) throw UsageError(memoPath + " exists (--force replaces it)");
  }
  int16_t status = 0;
  DbfTable* created = DbfCreate(options.table.c_str(), static_cast<int16_t>(fields.size()), fields.data(), &status);
  if (created == nullptr) throw FileError(options.table, "cannot be created: " + StatusText(LibCall::kCreate, status));
  Table table(options.table, created);
  table.Close();
  // A .cpg left from a table this one replaces would misname its code page.
  if (const std::string old = CpgFilePath(options.table); !old.empty()) std::remove(old.c_str());
  if (!encoding.empty()) WriteCpgFile(options.table, encoding);
  return kExitOk;
}

}  // namespace

void AddCreateCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<CreateOptions>();
  CLI::App* command = app.add_subcommand("create", "Create an empty table (and its memo file) from a field list");
  command->add_option("TABLE", options->table, "The table (DBF file) to create")->required();
  command->add_option("FIELDS", options->fields,
                      "The fields: 'NAME C(20), BORN D, AMOUNT N(10,2), ACTIVE L, NOTES M'")
      ->required();
  command->add_option("--encoding", options->encoding,
                      "The code page of the table's text, written to a .cpg file beside it");
  command->add_flag("--force", options->force, "Replace an existing table and memo file");
  command->callback([options, &run] { run = [options] { return RunCreate(*options); }; });
}

}  // namespace tool
