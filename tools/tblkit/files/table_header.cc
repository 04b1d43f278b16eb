#include "files/table_header.h"

#include <algorithm>
#include <cstdio>

#include "base/tool_error.h"

namespace tool {

int64_t TableHeader::RecordsEnd() const {
  return int64_t{headerLength} + StoredCount() * recordLength;
}

int32_t TableHeader::RecordsHeld(int64_t fileSize) const {
  if (recordCount <= 0 || recordLength == 0 || fileSize <= headerLength) return 0;
  const int64_t whole = (fileSize - headerLength) / recordLength;
  return static_cast<int32_t>(std::min<int64_t>(whole, recordCount));
}

std::string TableHeader::UpdateDate() const {
  // Two-digit years from 80 on are taken as 19xx, as dBASE files are no
  // older than that; a byte of 100 or more counts years since 1900.
  const int fullYear = year >= 100 ? 1900 + year : (year >= 80 ? 1900 + year : 2000 + year);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", fullYear, month, day);
  return text;
}

std::string TooManyRecords(int64_t storedCount) {
  return "the header counts " + std::to_string(storedCount) +
         " records (bytes 4-7), more than a table holds (2147483647 at most): the count is "
         "damaged, and no record can be read by it";
}

TableHeader ReadTableHeader(const RawFile& file) {
  const std::vector<unsigned char> bytes = file.Read(0, 32);
  if (bytes.size() < 32) throw FileError(file.path(), "is shorter than a table header (32 bytes)");
  TableHeader header;
  header.version = bytes[0];
  header.year = bytes[1];
  header.month = bytes[2];
  header.day = bytes[3];
  header.recordCount = GetI32(&bytes[4]);
  header.headerLength = GetU16(&bytes[8]);
  header.recordLength = GetU16(&bytes[10]);
  header.codePageMark = bytes[29];
  return header;
}

}  // namespace tool
