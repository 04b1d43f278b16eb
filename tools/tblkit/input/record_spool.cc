#include "input/record_spool.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/tool_error.h"

namespace tool {
namespace {

constexpr size_t kBufferBytes = 256 * 1024;

}  // namespace

RecordSpool::RecordSpool(const Table& table)
    : table_(table), scratch_("tblkit-import"), buffer_(new char[kBufferBytes]) {
  file_ = std::fopen(scratch_.path().c_str(), "w+b");
  if (file_ == nullptr) {
    throw FileError(scratch_.path(), std::string("cannot be written: ") + std::strerror(errno));
  }
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
}

RecordSpool::~RecordSpool() {
  std::fclose(file_);  // a scratch file: what a failed close loses is not wanted
}

void RecordSpool::Write(const void* bytes, size_t length) {
  if (std::fwrite(bytes, 1, length, file_) != length) {
    throw FileError(scratch_.path(), "cannot be written (disk full?)");
  }
}

bool RecordSpool::Read(void* bytes, size_t length) {
  const size_t got = std::fread(bytes, 1, length, file_);
  if (got == length) return true;
  if (std::ferror(file_) || got != 0) throw FileError(scratch_.path(), "cannot be read back");
  return false;
}

void RecordSpool::Add(const BuiltRecord& record) {
  Write(record.image.data(), record.image.size());
  const char escaped = record.escaped ? 1 : 0;
  Write(&escaped, 1);
  const uint16_t memos = static_cast<uint16_t>(record.memos.size());
  Write(&memos, sizeof memos);
  for (const auto& [field, text] : record.memos) {
    const uint16_t index = static_cast<uint16_t>(field - table_.fields().data());
    const uint32_t length = static_cast<uint32_t>(text.size());
    Write(&index, sizeof index);
    Write(&length, sizeof length);
    Write(text.data(), text.size());
  }
}

void RecordSpool::Rewind() {
  if (std::fflush(file_) != 0) throw FileError(scratch_.path(), "cannot be written (disk full?)");
  std::rewind(file_);
}

bool RecordSpool::Next(BuiltRecord& record) {
  record.image.resize(static_cast<size_t>(table_.get()->recordLength));
  if (!Read(record.image.data(), record.image.size())) return false;
  char escaped = 0;
  uint16_t memos = 0;
  if (!Read(&escaped, 1) || !Read(&memos, sizeof memos)) {
    throw FileError(scratch_.path(), "ends inside a record");
  }
  record.escaped = escaped != 0;
  record.memos.resize(memos);
  for (auto& [field, text] : record.memos) {
    uint16_t index = 0;
    uint32_t length = 0;
    if (!Read(&index, sizeof index) || !Read(&length, sizeof length) ||
        index >= table_.fields().size()) {
      throw FileError(scratch_.path(), "ends inside a record");
    }
    field = &table_.fields()[index];
    text.resize(length);
    if (length > 0 && !Read(text.data(), length)) {
      throw FileError(scratch_.path(), "ends inside a record");
    }
  }
  return true;
}

}  // namespace tool
