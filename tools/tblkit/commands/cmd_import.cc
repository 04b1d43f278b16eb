// tblkit import TABLE FILE.csv: appends the rows of a CSV file, all or none.
//
// Every row is built and checked against its fields first, into a spool
// (input/record_spool.h), so that a bad value stops the import before
// anything is written; the appends then take the built records from the
// spool.  The table is open exclusive unless another open of it exists
// (library/exclusive_open.h).  The appends run under the table's whole-file
// lock, and the indexes given are rebuilt under it; if anything fails, the
// table, its memo file and those indexes are put back byte for byte before
// the lock is given up.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/progress.h"
#include "base/raw_file.h"
#include "base/scratch_file.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "files/file_snapshot.h"
#include "files/memo_file.h"
#include "files/table_header.h"
#include "input/csv_reader.h"
#include "input/record_spool.h"
#include "input/row_builder.h"
#include "library/attached_index.h"
#include "library/exclusive_open.h"
#include "library/status_text.h"
#include "library/table.h"
#include "values/code_page.h"

namespace tool {
namespace {

struct ImportOptions {
  std::string table;
  std::string csv;
  std::string encoding;
  std::vector<std::string> indexes;
};

// Reads the CSV file, giving each row after the header to `onRecord` as the
// record it becomes.  Returns the number of records.
// The CSV file to read, and its name in messages.
struct CsvSource {
  std::string path;
  std::string name;
};

int64_t ReadRecords(const Table& table, const CsvSource& csv, const Encoder& encode,
                    const std::function<void(const BuiltRecord&)>& onRecord) {
  std::optional<RowBuilder> builder;
  BuiltRecord record;
  int64_t count = 0;
  ReadCsv(csv.path, csv.name, [&](const CsvRow& row) {
    if (!builder) {
      builder.emplace(table, csv.name, row);
      return;
    }
    builder->Build(row, encode, record);
    onRecord(record);
    ++count;
  });
  if (!builder) throw FileError(csv.name, "is empty: a header row naming the fields is needed");
  return count;
}

// Everything that an append changes in the table and its memo file.
struct Snapshots {
  std::optional<FileSnapshot> table;
  std::optional<FileSnapshot> memo;
  std::vector<FileSnapshot> indexes;  // whole files: a rebuild rewrites them
  int32_t recordCount = 0;

  void Restore() const {
    table->Restore();
    if (memo) memo->Restore();
    for (const FileSnapshot& index : indexes) index.Restore();
  }
};

Snapshots TakeSnapshots(const Table& table, const std::vector<std::string>& indexes) {
  Snapshots snapshots;
  const TableHeader header = ReadTableHeader(RawFile(table.path()));
  snapshots.recordCount = header.recordCount;
  snapshots.table.emplace(table.path(), std::vector<std::pair<int64_t, int64_t>>{
                                            {0, 32}, {header.RecordsEnd(), INT64_MAX}});
  if (table.HasMemo()) {
    const std::string memoPath = MemoFilePath(table.path());
    const RawFile memo(memoPath);
    const int64_t next = NextFreeBlock(memo).value_or(1);
    // Appending a memo rewrites the last allocated block whole first.
    const int64_t tail = std::max<int64_t>(MEMO_BLOCK_SIZE, (next - 1) * MEMO_BLOCK_SIZE);
    snapshots.memo.emplace(memoPath, std::vector<std::pair<int64_t, int64_t>>{{0, MEMO_BLOCK_SIZE},
                                                                              {tail, INT64_MAX}});
  }
  for (const std::string& index : indexes) {
    snapshots.indexes.emplace_back(index, std::vector<std::pair<int64_t, int64_t>>{{0, INT64_MAX}});
  }
  return snapshots;
}

void AppendRecord(Table& table, const BuiltRecord& record) {
  DbfTable* raw = table.get();
  std::copy(record.image.begin(), record.image.end(), raw->recordBuffer);
  const int16_t status = DbfWriteRec(raw, 0);
  if (status != 0)
    throw FileError(table.path(),
                    "a record cannot be appended: " + StatusText(LibCall::kWrite, status));
  const int32_t number = DbfRecno(raw);
  for (const auto& [field, text] : record.memos) {
    const int16_t length = static_cast<int16_t>(text.size());
    const int16_t written = MemoWrite(raw, field->number, number, text.data(), length);
    if (written != length) {
      throw FileError(MemoFilePath(table.path()),
                      "the memo of record " + std::to_string(number) + ", field " + field->name +
                          " cannot be written: " +
                          (written < 0 ? StatusText(LibCall::kMemoWrite, written)
                                       : std::string("the write was cut short")));
    }
  }
}

void RebuildIndex(Table& table, const std::string& path) {
  AttachedIndex index(table, path);
  CallProgress progress("rebuild", table.RecordCount(),
                        int64_t{table.RecordCount()} * table.get()->recordLength);
  const int16_t status = NdxReindex(table.get(), index.slot());
  if (status != 0)
    throw FileError(path, "cannot be rebuilt: " + StatusText(LibCall::kIndexBuild, status));
}

int RunImport(const ImportOptions& options) {
  for (const std::string& index : options.indexes) {
    if (!FileExists(index)) throw FileError(index, "does not exist");
  }
  const TableHeader header = ReadTableHeader(RawFile(options.table));
  const CodePageChoice choice =
      ChooseCodePage(options.table, options.encoding, header.codePageMark);
  const Encoder encode(choice.encoding);
  const std::unique_ptr<Table> opened = OpenExclusiveIfAlone(options.table, "import");
  Table& table = *opened;
  // Standard input is read from a copy: the reader steps back over the
  // first bytes when they are no byte-order mark.
  std::optional<ScratchFile> copy;
  CsvSource csv{options.csv, options.csv};
  if (options.csv == "-") {
    copy.emplace("tblkit-import");
    copy->Fill(stdin, "standard input");
    csv = {copy->path(), "standard input"};
  }

  RecordSpool spool(table);
  int64_t rows = 0;
  try {
    rows = ReadRecords(table, csv, encode, [&](const BuiltRecord& record) { spool.Add(record); });
    spool.Rewind();
  } catch (const ToolError& error) {
    throw ToolError(std::string(error.what()) + "; nothing was imported");
  }

  const int16_t lock = DbfLock(table.get(), 0);
  if (lock != 0)
    throw FileError(options.table, "cannot be locked: " + StatusText(LibCall::kLock, lock));
  const Snapshots snapshots = TakeSnapshots(table, options.indexes);
  int32_t first = 0;
  int64_t escaped = 0;
  try {
    Progress progress("import", rows);
    int64_t done = 0;
    BuiltRecord record;
    while (spool.Next(record)) {
      AppendRecord(table, record);
      if (record.escaped) ++escaped;
      if (first == 0) first = DbfRecno(table.get());
      progress.Update(++done);
    }
    for (const std::string& path : options.indexes) RebuildIndex(table, path);
  } catch (const std::exception& error) {
    const std::string what = error.what();
    try {
      snapshots.Restore();
      // The header on disk is the old one again; a count no larger than it
      // leaves it so when the table is closed.
      table.get()->recordCount = snapshots.recordCount;
      table.Close();
    } catch (const std::exception& restore) {
      throw ToolError(what + "; putting the files back FAILED: " + restore.what());
    }
    throw ToolError(what + "; nothing was imported");
  }
  DbfUnlock(table.get(), 0);
  table.Close();
  if (rows == 0) {
    std::printf("%s: no rows to import\n", csv.name.c_str());
  } else {
    std::printf("%s: %lld records imported (records %d to %lld)\n", options.table.c_str(),
                static_cast<long long>(rows), first, static_cast<long long>(first + rows - 1));
  }
  if (escaped > 0) {
    std::printf(
        "%s: %lld records held \\xNN escapes in their texts, stored as the bytes they "
        "name\n",
        csv.name.c_str(), static_cast<long long>(escaped));
  }
  return kExitOk;
}

}  // namespace

void AddImportCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = app.add_subcommand(
      "import",
      "Append the rows of a CSV file (its header row names the fields); all rows or none");
  command->add_option("TABLE", options->table, "The table (DBF file)")->required();
  command->add_option("CSV", options->csv, "The CSV file (RFC 4180, UTF-8); - for standard input")
      ->required();
  command->add_option("--encoding", options->encoding,
                      "The table's code page (CP850, CP1252, UTF-8, ...; raw for bytes as given)");
  command->add_option("--index", options->indexes,
                      "An index of the table to rebuild with the new records, as part of the "
                      "import; may be repeated");
  command->callback([options, &run] { run = [options] { return RunImport(*options); }; });
}

}  // namespace tool
