// An index file attached to an open table as its controlling index, with
// the walk through its keys in order.
#ifndef TBLKIT_ATTACHED_INDEX_H
#define TBLKIT_ATTACHED_INDEX_H

#include <cstdint>
#include <optional>
#include <string>

#include "files/ndx_file.h"
#include "library/table.h"

namespace tool {

class AttachedIndex {
 public:
  // NdxOpen and DbfSetIndex; throws ToolError naming the file.
  AttachedIndex(Table& table, const std::string& path);
  ~AttachedIndex();
  AttachedIndex(const AttachedIndex&) = delete;
  AttachedIndex& operator=(const AttachedIndex&) = delete;

  const std::string& path() const { return path_; }
  Table& table() const { return table_; }
  const NdxHeaderInfo& header() const { return header_; }
  int16_t slot() const { return slot_; }

  // The record of the first key (the table positioned on it), or 0 for an
  // empty index.
  int32_t First();
  // The record of the next key, or 0 after the last.  Throws when the index
  // cannot be read or does not end.
  int32_t Next();
  // More steps than this through the index mean it leads round in a circle.
  int64_t MaxSteps() const { return maxSteps_; }
  // DbfSeek: the search status (NDX_SEEK_...); the table is on the record
  // found unless the status is NDX_SEEK_EOF.
  int16_t Seek(const void* key);
  // The key of the entry the index is on, read from its page.
  std::optional<std::string> CurrentKey() const;

  // The field the key expression names when it is a field name and nothing
  // else, or null.
  const FieldInfo* KeyField() const;
  // Whether the keys are dates: the expression names a date field, or uses
  // a function that gives a date.
  bool DateKeys() const;

 private:
  int32_t Current() const;

  Table& table_;
  std::string path_;
  RawFile file_;
  NdxHeaderInfo header_;
  int16_t slot_ = -1;
  int64_t steps_ = 0;
  int64_t maxSteps_ = 0;
};

}  // namespace tool

#endif  // TBLKIT_ATTACHED_INDEX_H
