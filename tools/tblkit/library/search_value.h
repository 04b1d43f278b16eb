// Values given on the command line to find records by: the key of `seek`
// and the FIELD=VALUE of `list --where`.
#ifndef TBLKIT_SEARCH_VALUE_H
#define TBLKIT_SEARCH_VALUE_H

#include <cstdint>
#include <string>

#include "base/text_codec.h"
#include "library/attached_index.h"
#include "library/table.h"

namespace tool {

// A search key for an index: text in the table's code page for a character
// index (a shorter text matches every key it begins), a double for a
// numeric index, the day number of a date (YYYYMMDD or YYYY-MM-DD) for a
// date index.
struct SearchKey {
  bool numeric = false;
  std::string text;
  double number = 0;

  const void* data() const { return numeric ? static_cast<const void*>(&number) : text.c_str(); }
  // Whether an index key is this key, or begins with it (character keys).
  bool Matches(const NdxHeaderInfo& header, const std::string& key) const;
};

// Throws UsageError for a number or date that is not one.
SearchKey MakeSearchKey(const AttachedIndex& index, const std::string& given, const Encoder& encode);

// FIELD=VALUE: the field, and the value as the sequential search takes it
// (text padded with blanks to the field's width, a date as YYYYMMDD, a
// double, a logical as 0 or 1).
struct WhereClause {
  const FieldInfo* field = nullptr;
  std::string bytes;
  double number = 0;
  int16_t truth = 0;

  const void* data() const;
  // Whether the table's current record holds the value.
  bool Matches(const Table& table) const;
};

// Throws UsageError naming what is wrong.
WhereClause ParseWhere(const Table& table, const std::string& text, const Encoder& encode);

// A number as the whole of `text`, or throws UsageError naming `what`.
double ParseNumber(const std::string& text, const std::string& what);
// YYYYMMDD from YYYYMMDD or YYYY-MM-DD, or throws UsageError.
std::string ParseDate(const std::string& text, const std::string& what);

}  // namespace tool

#endif  // TBLKIT_SEARCH_VALUE_H
