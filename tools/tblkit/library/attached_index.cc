#include "library/attached_index.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "base/tool_error.h"
#include "library/status_text.h"

namespace tool {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

}  // namespace

AttachedIndex::AttachedIndex(Table& table, const std::string& path)
    : table_(table), path_(path), file_(path), header_(ReadNdxHeader(file_)) {
  slot_ = NdxOpen(table.get(), path.c_str());
  if (slot_ < 0)
    throw FileError(path, "cannot be attached: " + StatusText(LibCall::kIndexOpen, slot_));
  DbfSetIndex(table.get(), slot_);
  // A walk visits each entry once: more steps than the file can hold
  // entries mean the index leads round in a circle.  The bound comes from
  // the file's size alone (an entry takes at least 8 bytes of a page), so
  // that no damaged header count can make it endless.
  maxSteps_ = int64_t{file_.size() / NDX_PAGE_SIZE} * (NDX_PAGE_SIZE / 8) + 1;
}

AttachedIndex::~AttachedIndex() {
  if (slot_ >= 0 && table_.get() != nullptr) NdxClose(table_.get(), slot_);
}

int32_t AttachedIndex::Current() const { return table_.get()->indexes[slot_].entryRecord; }

int32_t AttachedIndex::First() {
  steps_ = 0;
  if (NdxTop(table_.get()) != 0) {
    throw FileError(path_,
                    "the first key cannot be read: " + StatusText(LibCall::kSeek, DBF_ERR_FAILED));
  }
  return Current() > 0 ? DbfRecno(table_.get()) : 0;
}

int32_t AttachedIndex::Next() {
  if (++steps_ > maxSteps_)
    throw FileError(path_, "the walk in key order does not end (the index is damaged)");
  const int16_t status = NdxSkip(table_.get(), 1);
  if (status == DBF_EOF) return 0;
  if (status != 0)
    throw FileError(path_, "the next key cannot be read: " + StatusText(LibCall::kSeek, status));
  return DbfRecno(table_.get());
}

int16_t AttachedIndex::Seek(const void* key) {
  steps_ = 0;
  const int16_t status = DbfSeek(table_.get(), key);
  if (status < 0)
    throw FileError(path_, "the search failed: " + StatusText(LibCall::kSeek, status));
  return status;
}

std::optional<std::string> AttachedIndex::CurrentKey() const {
  const NdxIndex& state = table_.get()->indexes[slot_];
  std::string why;
  const std::optional<NdxPageInfo> page = ReadNdxPage(file_, header_, state.currentPage, why);
  if (!page) return std::nullopt;
  for (const NdxEntryInfo& entry : page->entries) {
    if (entry.child == 0 && entry.record == state.entryRecord) return entry.key;
  }
  return std::nullopt;
}

const FieldInfo* AttachedIndex::KeyField() const {
  return table_.FindField(Trimmed(header_.expression));
}

bool AttachedIndex::DateKeys() const {
  if (!header_.numeric()) return false;
  if (const FieldInfo* field = KeyField()) return field->type == 'D';
  const std::string expression = Upper(header_.expression);
  for (const char* function : {"CTOD(", "DATE("}) {
    if (expression.find(function) != std::string::npos) return true;
  }
  for (const FieldInfo& field : table_.fields()) {
    if (field.type == 'D' && Upper(Trimmed(header_.expression)).rfind(field.name, 0) == 0)
      return true;
  }
  return false;
}

}  // namespace tool
