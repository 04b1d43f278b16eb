#include "check/table_check.h"

#include <cstdio>
#include <optional>

#include "base/progress.h"
#include "base/raw_file.h"
#include "check/table_structure.h"
#include "files/memo_file.h"
#include "files/table_header.h"
#include "values/field_value.h"

namespace tool {
namespace {

constexpr size_t kRecordsPerRead = 1024;

// `fields` descriptors whose widths add up to `widths` (deletion byte
// included).
void CheckHeader(size_t fields, int widths, const RawFile& file, const TableHeader& header,
                 FaultLog& log) {
  for (const std::string& fault : StructureFaults(file, header, fields, widths)) log.Add(fault);
  if (header.recordCount < 0)
    log.Add(TooManyRecords(header.StoredCount()));
  const int64_t records = header.RecordsEnd();
  const std::string formula = std::to_string(header.headerLength) + " + " +
                              std::to_string(header.StoredCount()) + " x " +
                              std::to_string(header.recordLength);
  if (file.size() < records) {
    log.Add("the header counts " + std::to_string(header.StoredCount()) + " records (" + formula +
            " = " + std::to_string(records) + " bytes), the file holds " +
            std::to_string(file.size()) + " bytes");
  } else if (file.size() > records + 1) {
    log.Add("the file holds " + std::to_string(file.size() - records - 1) +
            " bytes beyond its records and end-of-file byte (" + formula +
            " + 1 = " + std::to_string(records + 1) + ")");
  }
}

class MemoCheck {
 public:
  explicit MemoCheck(const Table& table, FaultLog& log) : log_(log) {
    if (!table.HasMemo()) return;
    path_ = MemoFilePath(table.path());
    try {
      file_.emplace(path_);
    } catch (const std::exception& error) {
      log.Add(error.what());
      return;
    }
    next_ = NextFreeBlock(*file_).value_or(0);
    if (next_ < 1) log.Add(path_ + " gives " + std::to_string(next_) + " as its next free block");
    if (int64_t{next_ - 1} * MEMO_BLOCK_SIZE > file_->size()) {
      log.Add(path_ + " ends before block " + std::to_string(next_ - 1) +
              ", the last it allocated");
    }
  }

  void Check(const std::string& where, const FieldInfo& field, std::string_view bytes) {
    const MemoPointer pointer = ParseMemoPointer(bytes.data(), static_cast<int>(bytes.size()));
    if (!pointer.valid) {
      log_.Add(where + ": " + QuotedBytes(bytes) + " is not a memo block number");
      return;
    }
    if (pointer.blank || pointer.block == 0 || !file_) return;
    const std::string block = "memo block " + std::to_string(pointer.block);
    if (pointer.block >= next_) {
      log_.Add(where + ": " + block + " is not allocated (the next free block is " +
               std::to_string(next_) + ")");
    } else if (pointer.block * MEMO_BLOCK_SIZE >= file_->size()) {
      log_.Add(where + ": " + block + " lies beyond the end of " + path_);
    } else if (!ReadStoredMemo(*file_, static_cast<int32_t>(pointer.block)).terminated) {
      log_.Add(where + ": the text of " + block + " is not ended by 0x1A before the end of " +
               path_);
    }
    (void)field;
  }

 private:
  FaultLog& log_;
  std::string path_;
  std::optional<RawFile> file_;
  int32_t next_ = 0;
};

std::string FieldFault(const FieldInfo& field, std::string_view bytes) {
  if (field.type != 'N' && field.type != 'F' && field.type != 'D' && field.type != 'L') {
    return std::string();
  }
  const FieldValue value = ValueOfField(field, bytes);
  if (value.valid) return std::string();
  const char* what = field.type == 'D'   ? "a date (YYYYMMDD)"
                     : field.type == 'L' ? "a logical value"
                                         : "a number";
  return QuotedBytes(bytes) + " is not " + what;
}

// Number fields of asterisks are what writers store for a number too wide
// for the field, and shapefile writers for a missing value; dates of zeros
// are how shapefile writers and other tools store a missing date.  Both are
// sound, read as null, and told once a field.
class NullMarkNotes {
 public:
  explicit NullMarkNotes(const Table& table) : counts_(table.fields().size()) {}
  void Count(size_t field, int32_t record) {
    Seen& seen = counts_[field];
    if (seen.count++ == 0) seen.first = record;
  }
  void Report(const Table& table, FaultLog& log) const {
    for (size_t i = 0; i < counts_.size(); ++i) {
      const Seen& seen = counts_[i];
      if (seen.count == 0) continue;
      const bool date = table.fields()[i].type == 'D';
      log.Note("field " + table.fields()[i].name + ": " + std::to_string(seen.count) +
               " record(s) hold " + (date ? "a date of zeros" : "asterisks") +
               " (the first is record " + std::to_string(seen.first) + "): " +
               (date ? "a missing date, as another tool (a shapefile writer, for one) stores it"
                     : "a number too wide for the field was written there, or (in shapefile "
                       "tables) none was given") +
               "; list and export read them as null");
    }
  }

 private:
  struct Seen {
    int64_t count = 0;
    int32_t first = 0;
  };
  std::vector<Seen> counts_;
};

}  // namespace

void CheckUnopenedTable(const std::string& path, FaultLog& log) {
  const RawFile file(path);
  const TableHeader header = ReadTableHeader(file);
  if ((header.version & 0x83) != 0x03 && (header.version & 0x83) != 0x83) {
    char version[8];
    std::snprintf(version, sizeof version, "0x%02X", header.version);
    log.Add(std::string("the version byte ") + version +
            " is not a table's (0x03, or 0x83 with a memo file)");
  }
  if (header.headerLength < 33 || header.headerLength > file.size()) {
    log.Add("the header length " + std::to_string(header.headerLength) +
            " does not fit the file (33 to " + std::to_string(file.size()) + " bytes)");
    return;
  }
  const size_t fields = (header.headerLength - 33u) / 32u;
  const std::vector<unsigned char> descriptors = file.Read(32, fields * 32);
  if (descriptors.size() < fields * 32) {
    log.Add("the " + std::to_string(fields) +
            " field descriptors the header length gives run past the end of the file");
    return;
  }
  int widths = 1;
  for (size_t i = 0; i < fields; ++i) widths += descriptors[i * 32 + 16];
  CheckHeader(fields, widths, file, header, log);
}

TableSummary CheckTable(const Table& table, FaultLog& log) {
  const RawFile file(table.path());
  const TableHeader header = ReadTableHeader(file);
  int widths = 1;
  for (const FieldInfo& field : table.fields()) widths += field.width;
  CheckHeader(table.fields().size(), widths, file, header, log);
  MemoCheck memo(table, log);

  TableSummary summary;
  summary.records = header.recordCount;
  const size_t length = header.recordLength;
  if (length == 0 || header.recordCount <= 0) return summary;
  const int32_t count = header.recordCount;
  NullMarkNotes nullMarks(table);
  Progress progress("check", count);
  for (int32_t first = 1; first <= count; first += static_cast<int32_t>(kRecordsPerRead)) {
    const int32_t last = std::min<int64_t>(count, int64_t{first} + kRecordsPerRead - 1);
    const std::vector<unsigned char> chunk =
        file.Read(header.headerLength + int64_t{first - 1} * length,
                  static_cast<size_t>(last - first + 1) * length);
    const std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    for (int32_t record = first; record <= last; ++record) {
      const size_t at = static_cast<size_t>(record - first) * length;
      if (at + length > bytes.size()) {  // cut short: reported with the file's length
        nullMarks.Report(table, log);
        return summary;
      }
      const std::string_view image = bytes.substr(at, length);
      const std::string where = "record " + std::to_string(record);
      if (image[0] == '*') {
        ++summary.deleted;
      } else if (image[0] != ' ') {
        log.Add(where + ": deletion byte " + QuotedBytes(image.substr(0, 1)) +
                " is neither blank nor *");
      }
      size_t offset = 1;
      for (size_t i = 0; i < table.fields().size(); ++i) {
        const FieldInfo& field = table.fields()[i];
        if (offset + field.width > length) break;  // reported with the record length
        const std::string_view value = image.substr(offset, static_cast<size_t>(field.width));
        offset += static_cast<size_t>(field.width);
        if (field.type == 'M') {
          memo.Check(where + ", field " + field.name, field, value);
          continue;
        }
        const std::string fault = FieldFault(field, value);
        if (!fault.empty()) {
          log.Add(where + ", field " + field.name + ": " + fault);
        } else if (field.type == 'N' || field.type == 'F' || field.type == 'D') {
          const FieldValue read = ValueOfField(field, value);
          if (read.asterisks || read.zeroDate) nullMarks.Count(i, record);
        }
      }
    }
    progress.Update(last);
  }
  nullMarks.Report(table, log);
  return summary;
}

}  // namespace tool
