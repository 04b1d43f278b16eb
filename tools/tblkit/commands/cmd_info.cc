// tblkit info TABLE [--index NDX...]: the header, the code page chosen, the
// fields, the memo file and the indexes, and whether the file's length
// agrees with the header.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "base/raw_file.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "files/memo_file.h"
#include "files/ndx_file.h"
#include "files/table_header.h"
#include "library/table.h"
#include "values/code_page.h"
#include "values/field_value.h"

namespace tool {
namespace {

struct InfoOptions {
  std::string table;
  std::vector<std::string> indexes;
  std::string encoding;
};

void Line(const char* label, const std::string& value) { std::printf("%-13s%s\n", label, value.c_str()); }

std::string CodePageText(const TableHeader& header, const CodePageChoice& choice) {
  char mark[64];
  const std::string marked = CodePageOfMark(header.codePageMark);
  std::snprintf(mark, sizeof mark, "mark 0x%02X (%s)", header.codePageMark,
                header.codePageMark == 0 ? "none" : marked.empty() ? "unknown" : marked.c_str());
  if (choice.encoding.empty()) return std::string(mark) + "; text is shown as stored (no code page known)";
  return std::string(mark) + "; text is read as " + choice.encoding + " (from " + choice.source + ")";
}

// Records end where the header says, followed by an optional end-of-file
// byte 0x1A.
std::string LengthText(const RawFile& file, const TableHeader& header) {
  const int64_t end = header.RecordsEnd();
  const std::string formula = std::to_string(header.headerLength) + " + " + std::to_string(header.StoredCount()) +
                              " x " + std::to_string(header.recordLength);
  const std::string size = std::to_string(file.size()) + " bytes";
  if (file.size() == end) return size + ", as the header gives (" + formula + ", no end-of-file byte)";
  if (file.size() == end + 1) return size + ", as the header gives (" + formula + " + the end-of-file byte)";
  if (file.size() < end) {
    return size + ": SHORTER than the header gives (" + formula + " = " + std::to_string(end) + "): " +
           std::to_string((end - file.size() + header.recordLength - 1) / std::max<int64_t>(header.recordLength, 1)) +
           " record(s) missing";
  }
  return size + ": longer than the header gives (" + formula + " + 1 = " + std::to_string(end + 1) + "): " +
         std::to_string(file.size() - end - 1) + " byte(s) beyond the records";
}

void PrintFields(const Table& table) {
  std::printf("fields       %zu\n", table.fields().size());
  std::printf("  %4s  %-10s  %-4s  %5s  %s\n", "#", "name", "type", "width", "decimals");
  for (const FieldInfo& field : table.fields()) {
    std::printf("  %4d  %-10s  %-4c  %5d  %d\n", field.number + 1, field.name.c_str(), field.type, field.width,
                field.decimals);
  }
}

void PrintMemo(const Table& table) {
  if (!table.HasMemo()) return;
  const std::string path = MemoFilePath(table.path());
  RawFile memo(path);
  const std::optional<int32_t> next = NextFreeBlock(memo);
  Line("memo file", path + ", " + std::to_string(memo.size()) + " bytes, next free block " +
                        (next ? std::to_string(*next) : std::string("unreadable")));
}

void PrintIndex(const std::string& path) {
  RawFile file(path);
  const NdxHeaderInfo header = ReadNdxHeader(file);
  Line("index", path);
  std::printf("  key        %s (%s, %u bytes)\n", header.ExpressionText().c_str(),
              header.keyType == NDX_KEY_CHARACTER ? "character" : "numeric or date", header.keyLength);
  std::printf("  pages      %d (file %lld bytes), root page %d\n", header.pageCount,
              static_cast<long long>(file.size()), header.rootPage);
}

int RunInfo(const InfoOptions& options) {
  RawFile file(options.table);
  const TableHeader header = ReadTableHeader(file);
  const CodePageChoice choice = ChooseCodePage(options.table, options.encoding, header.codePageMark);
  char version[64];
  std::snprintf(version, sizeof version, "0x%02X (%s)", header.version,
                (header.version & 0x80) != 0 ? "with memo file" : "no memo file");
  Line("table", options.table);
  Line("version", version);
  Line("last update", header.UpdateDate());
  Line("records", std::to_string(header.StoredCount()));
  Line("header", std::to_string(header.headerLength) + " bytes");
  Line("record", std::to_string(header.recordLength) + " bytes");
  Line("code page", CodePageText(header, choice));
  Line("file length", LengthText(file, header));
  // The header as stored is shown even for a file the library refuses.
  std::fflush(stdout);
  Table table(options.table, DBF_OPEN_READONLY);
  PrintMemo(table);
  PrintFields(table);
  for (const std::string& index : options.indexes) PrintIndex(index);
  return kExitOk;
}

}  // namespace

void AddInfoCommand(CLI::App& app, Runner& run) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand("info", "Show a table's header, code page, fields, memo file and indexes");
  command->add_option("TABLE", options->table, "The table (DBF file)")->required();
  command->add_option("--index", options->indexes, "An index (NDX file) of the table to describe; may be repeated");
  command->add_option("--encoding", options->encoding,
                      "The table's code page (CP850, CP1252, UTF-8, ...; raw for bytes as stored)");
  command->callback([options, &run] { run = [options] { return RunInfo(*options); }; });
}

}  // namespace tool
