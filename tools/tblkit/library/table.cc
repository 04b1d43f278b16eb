#include "library/table.h"

#include <strings.h>

#include <cstdio>
#include <memory>

#include "base/tool_error.h"
#include "files/memo_file.h"
#include "files/table_header.h"
#include "library/status_text.h"

namespace tool {
namespace {

// MemoRead takes a 16-bit size: a text that fills the whole buffer may have
// been cut.
constexpr int16_t kMemoReadSize = 32767;

std::string PrintableName(const char* name) {
  std::string text;
  for (const char* p = name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c > 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

}  // namespace

Table::Table(const std::string& path, int16_t mode) : path_(path) {
  int16_t status = 0;
  table_ = DbfOpen(path.c_str(), mode, &status);
  if (table_ == nullptr) throw FileError(path, "cannot open the table: " + StatusText(LibCall::kOpen, status));
  RefuseCountBeyondReach();
  LoadFields();
}

Table::Table(const std::string& path, DbfTable* created) : path_(path), table_(created) {
  RefuseCountBeyondReach();
  LoadFields();
}

void Table::RefuseCountBeyondReach() {
  // The library reads the count signed: from 2^31 on it sees no records.
  const int32_t count = DbfReccount(table_);
  if (count >= 0) return;
  DbfClose(table_);
  table_ = nullptr;
  throw FileError(path_, TooManyRecords(static_cast<uint32_t>(count)));
}

Table::~Table() {
  if (table_ != nullptr) DbfClose(table_);
}

void Table::Close() {
  DbfTable* table = table_;
  table_ = nullptr;
  const int16_t status = DbfClose(table);
  if (status != 0) throw FileError(path_, "closing failed: " + StatusText(LibCall::kClose, status));
}

void Table::LockWhole() {
  const int16_t status = DbfLock(table_, 0);
  if (status != 0) throw FileError(path_, "cannot be locked: " + StatusText(LibCall::kLock, status));
}

void Table::LoadFields() {
  const int16_t count = FldCount(table_);
  for (int16_t i = 0; i < count; ++i) {
    FieldInfo field;
    char name[16] = {};
    FldName(table_, i, name);
    field.number = i;
    // Names come from the file: anything but printable ASCII is shown as
    // \xNN, so that every line the tool writes is text.
    field.name = PrintableName(name);
    field.type = FldType(table_, i);
    field.width = FldWidth(table_, i);
    field.decimals = FldDecimals(table_, i);
    fields_.push_back(field);
  }
}

bool Table::HasMemo() const {
  for (const FieldInfo& field : fields_) {
    if (field.type == 'M') return true;
  }
  return false;
}

void Table::Go(int32_t record) {
  if (DbfGo(table_, record) != record) {
    throw FileError(path_, "record " + std::to_string(record) + " cannot be read: " +
                               StatusText(LibCall::kRead, DBF_ERR_FAILED));
  }
}

std::string_view Table::FieldBytes(const FieldInfo& field) const {
  return std::string_view(FldPtr(table_, field.number), static_cast<size_t>(field.width));
}

std::optional<std::string> Table::MemoText(const FieldInfo& field, int32_t record) {
  const MemoPointer pointer = ParseMemoPointer(FldPtr(table_, field.number), field.width);
  if (pointer.blank) return std::nullopt;
  std::unique_ptr<char[]> buffer(new char[kMemoReadSize]);
  const int16_t length = MemoRead(table_, field.number, record, buffer.get(), kMemoReadSize);
  if (length < 0) {
    throw FileError(path_, "record " + std::to_string(record) + ", memo field " + field.name +
                               ": " + StatusText(LibCall::kMemoRead, length));
  }
  if (length == 0 && pointer.block > 0) {
    // The library reads no text from a block past the memo file's end: that
    // is no empty text but a text the file lacks.
    RawFile memo(MemoFilePath(path_));
    if (pointer.block * MEMO_BLOCK_SIZE >= memo.size()) {
      throw FileError(path_, "record " + std::to_string(record) + ", memo field " + field.name +
                                 ": memo block " + std::to_string(pointer.block) +
                                 " lies beyond the end of " + memo.path() + " (" +
                                 std::to_string(memo.size()) +
                                 " bytes; tblkit check shows what is wrong)");
    }
  }
  if (length < kMemoReadSize) return std::string(buffer.get(), static_cast<size_t>(length));
  RawFile memo(MemoFilePath(path_));
  return ReadStoredMemo(memo, static_cast<int32_t>(pointer.block)).text;
}

const FieldInfo* Table::FindField(std::string_view name) const {
  for (const FieldInfo& field : fields_) {
    if (field.name.size() == name.size() && strncasecmp(field.name.c_str(), name.data(), name.size()) == 0) {
      return &field;
    }
  }
  return nullptr;
}

}  // namespace tool
