#include "input/row_builder.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/tool_error.h"
#include "values/field_value.h"

namespace tool {
namespace {

constexpr const char* kDeletedColumn = "_deleted";
constexpr const char* kRecnoColumn = "_recno";
// The memo write takes a 16-bit length, and a pack that copies memo texts
// reads them with a buffer of 32,767 bytes whose last holds a NUL, so
// carries none longer than 32,766 (maint/pack.cc).
constexpr size_t kMaxMemoBytes = 32766;

std::string FieldNames(const Table& table) {
  std::string names;
  for (const FieldInfo& field : table.fields()) names += (names.empty() ? "" : ", ") + field.name;
  return names;
}

bool DeletionMark(const std::string& text, bool& deleted) {
  static const char* const kYes[] = {"*", "T", "TRUE", "Y", "YES", "1"};
  static const char* const kNo[] = {"", " ", "F", "FALSE", "N", "NO", "0"};
  const auto is = [&](const char* word) { return strcasecmp(text.c_str(), word) == 0; };
  if (std::any_of(std::begin(kYes), std::end(kYes), is)) return deleted = true, true;
  if (std::any_of(std::begin(kNo), std::end(kNo), is)) return deleted = false, true;
  return false;
}

}  // namespace

bool RowBuilder::IsRecno(size_t column) const {
  return std::find(recno_.begin(), recno_.end(), column) != recno_.end();
}

RowBuilder::RowBuilder(const Table& table, const std::string& csvName, const CsvRow& header)
    : table_(table), csvName_(csvName) {
  const auto fail = [&](const std::string& what) {
    throw FileError(csvName, "line " + std::to_string(header.line) + ": " + what);
  };
  for (const std::string& name : header.fields) {
    if (name.empty()) fail("a column of the header row has no name");
    if (strcasecmp(name.c_str(), kRecnoColumn) == 0) {
      recno_.push_back(columns_.size());
      columns_.push_back(nullptr);
      names_.push_back(kRecnoColumn);
      continue;
    }
    const FieldInfo* field = nullptr;
    if (strcasecmp(name.c_str(), kDeletedColumn) != 0) {
      field = table.FindField(name);
      if (field == nullptr)
        fail("unknown field \"" + name + "\" (the table has " + FieldNames(table) + ")");
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i] == field && !IsRecno(i)) fail("the column \"" + name + "\" is given twice");
    }
    columns_.push_back(field);
    names_.push_back(field == nullptr ? kDeletedColumn : field->name);
  }
}

void RowBuilder::Build(const CsvRow& row, const Encoder& encode, BuiltRecord& record) const {
  // Formatted only for a message: a row that builds needs no line number.
  const auto where = [&] { return "line " + std::to_string(row.line); };
  if (row.fields.size() != columns_.size()) {
    throw FileError(csvName_, where() + ": " + std::to_string(row.fields.size()) +
                                  " values, where the header names " +
                                  std::to_string(columns_.size()) +
                                  ": each row gives one value a column (a value that holds a "
                                  "comma or a line end is put in double quotes)");
  }
  const DbfTable* raw = table_.get();
  record.image.assign(static_cast<size_t>(raw->recordLength), ' ');
  record.memos.clear();
  record.escaped = false;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (IsRecno(i)) continue;
    const std::string& value = row.fields[i];
    const FieldInfo* field = columns_[i];
    const auto fail = [&](const std::string& what) {
      throw FileError(csvName_, where() + ", field " + names_[i] + ": " + what);
    };
    if (field == nullptr) {
      bool deleted = false;
      if (!DeletionMark(value, deleted))
        fail("\"" + value + "\" is not a deletion mark (* or empty)");
      record.image[0] = deleted ? '*' : ' ';
      continue;
    }
    std::string bytes;
    if (field->type == 'C' || field->type == 'M') {
      try {
        bytes = encode.WithEscapes(value, record.escaped);
      } catch (const EncodeError& error) {
        fail(error.what());
      }
    }
    if (field->type == 'M') {
      if (bytes.size() > kMaxMemoBytes) {
        fail("the memo text is " + std::to_string(bytes.size()) + " bytes long; at most " +
             std::to_string(kMaxMemoBytes) + " can be written (and carried by a pack)");
      }
      if (bytes.find('\x1A') != std::string::npos)
        fail("a memo text cannot hold the byte 0x1A, which ends it");
      if (!bytes.empty()) record.memos.emplace_back(field, std::move(bytes));
      continue;
    }
    try {
      // Numbers, dates and logicals are ASCII in every code page taken here.
      bytes = StoredBytes(*field, field->type == 'C' ? bytes : value);
    } catch (const ValueError& error) {
      fail(error.what());
    }
    const size_t offset =
        static_cast<size_t>(raw->fieldPointers[field->number] - raw->recordBuffer);
    if (offset + bytes.size() > record.image.size()) fail("the field lies outside the record");
    record.image.replace(offset, bytes.size(), bytes);
  }
}

}  // namespace tool
