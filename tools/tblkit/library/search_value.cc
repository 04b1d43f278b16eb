#include "library/search_value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/tool_error.h"
#include "values/field_value.h"

namespace tool {

double ParseNumber(const std::string& text, const std::string& what) {
  const char* begin = text.c_str();
  while (*begin == ' ') ++begin;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  while (end != nullptr && *end == ' ') ++end;
  if (*begin == '\0' || end == nullptr || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
    throw UsageError(what + ": \"" + text + "\" is not a number");
  }
  return value;
}

std::string ParseDate(const std::string& text, const std::string& what) {
  std::string digits = text;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  if (!IsValidDate(digits)) throw UsageError(what + ": \"" + text + "\" is not a date (YYYYMMDD or YYYY-MM-DD)");
  return digits;
}

bool SearchKey::Matches(const NdxHeaderInfo& header, const std::string& key) const {
  if (numeric) return CompareNdxKeys(header, key, std::string(reinterpret_cast<const char*>(&number), sizeof number)) == 0;
  return key.compare(0, text.size(), text) == 0;
}

SearchKey MakeSearchKey(const AttachedIndex& index, const std::string& given, const Encoder& encode) {
  SearchKey key;
  if (!index.header().numeric()) {
    try {
      key.text = encode(given);
    } catch (const EncodeError& error) {
      throw UsageError("the key: " + std::string(error.what()));
    }
    if (key.text.size() > index.header().keyLength) key.text.resize(index.header().keyLength);
    return key;
  }
  key.numeric = true;
  if (index.DateKeys()) {
    const std::string date = ParseDate(given, "the key");
    CvtDateToIndex(date.c_str(), &key.number);
  } else {
    key.number = ParseNumber(given, "the key");
  }
  return key;
}

const void* WhereClause::data() const {
  switch (field->type) {
    case 'N':
    case 'F': return &number;
    case 'L': return &truth;
    default: return bytes.c_str();
  }
}

bool WhereClause::Matches(const Table& table) const {
  switch (field->type) {
    case 'N':
    case 'F': return FldValue(table.get(), field->number) == number;
    case 'L': return (FldTrue(table.get(), field->number) != 0) == (truth != 0);
    default: return table.FieldBytes(*field) == bytes;
  }
}

WhereClause ParseWhere(const Table& table, const std::string& text, const Encoder& encode) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) throw UsageError("--where: \"" + text + "\" is not FIELD=VALUE");
  std::string name = text.substr(0, equals);
  const std::string value = text.substr(equals + 1);
  WhereClause where;
  where.field = table.FindField(name);
  if (where.field == nullptr) throw UsageError("--where: " + table.path() + " has no field \"" + name + "\"");
  const std::string what = "--where " + where.field->name;
  switch (where.field->type) {
    case 'C':
      try {
        where.bytes = encode(value);
      } catch (const EncodeError& error) {
        throw UsageError(what + ": " + error.what());
      }
      if (where.bytes.size() > static_cast<size_t>(where.field->width)) {
        throw UsageError(what + ": \"" + value + "\" is wider than the field");
      }
      where.bytes.resize(static_cast<size_t>(where.field->width), ' ');
      break;
    case 'D':
      where.bytes = ParseDate(value, what);
      break;
    case 'N':
    case 'F':
      where.number = ParseNumber(value, what);
      break;
    case 'L': {
      FieldInfo logical = *where.field;
      std::string stored;
      try {
        stored = StoredBytes(logical, value);
      } catch (const ValueError& error) {
        throw UsageError(what + ": " + error.what());
      }
      where.truth = stored[0] == 'T' ? 1 : 0;
      break;
    }
    default:
      throw UsageError(what + ": fields of type " + std::string(1, where.field->type) + " cannot be searched");
  }
  return where;
}

}  // namespace tool
