// An index file read directly, for `info`, `seek` and `check`: its header
// page and its node pages, each read whole or refused, never trusted.
#ifndef TBLKIT_NDX_FILE_H
#define TBLKIT_NDX_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/raw_file.h"
#include "tblkit32.h"

namespace tool {

struct NdxHeaderInfo {
  int32_t rootPage = 0;
  int32_t pageCount = 0;
  uint16_t keyLength = 0;
  uint16_t keysPerPage = 0;
  uint16_t keyType = 0;
  uint32_t entrySize = 0;
  std::string expression;

  bool numeric() const { return keyType != NDX_KEY_CHARACTER; }
  // The expression as it may be printed (bytes that are not UTF-8 as \xNN).
  std::string ExpressionText() const;
};

// Throws ToolError naming the file when it is shorter than a page.
NdxHeaderInfo ReadNdxHeader(const RawFile& file);

struct NdxEntryInfo {
  int32_t child = 0;
  int32_t record = 0;
  std::string key;
};

struct NdxPageInfo {
  std::vector<NdxEntryInfo> entries;
  int32_t continuation = 0;
};

// Page `page` of the file, or nullopt with `why` set when it lies outside
// the file, is cut short, or counts more entries than fit in it.  The key
// length comes from the header; a header whose key length leaves no room
// for an entry makes every page unreadable.
std::optional<NdxPageInfo> ReadNdxPage(const RawFile& file, const NdxHeaderInfo& header, int32_t page,
                                       std::string& why);

// Orders two keys as the index does: character keys byte by byte as
// unsigned values, numeric and date keys as doubles.  <0, 0 or >0.
int CompareNdxKeys(const NdxHeaderInfo& header, const std::string& a, const std::string& b);

// A key as a person reads it: the text of a character key (bytes outside
// printable ASCII as \xNN), the number of a numeric key, the date of a date
// key when `dates` is set.
std::string NdxKeyText(const NdxHeaderInfo& header, const std::string& key, bool dates);

}  // namespace tool

#endif  // TBLKIT_NDX_FILE_H
