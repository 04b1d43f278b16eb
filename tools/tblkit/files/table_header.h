// A table's first 32 bytes as the file holds them, read directly: the
// library keeps header byte 29 (the code-page mark other dBASE tools write)
// reserved and does not show it.
#ifndef TBLKIT_TABLE_HEADER_H
#define TBLKIT_TABLE_HEADER_H

#include <cstdint>
#include <string>

#include "base/raw_file.h"

namespace tool {

struct TableHeader {
  uint8_t version = 0;
  uint8_t year = 0, month = 0, day = 0;
  int32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t codePageMark = 0;

  // Bytes 4-7 as the unsigned count they are: the library reads them
  // signed, so a count from 2^31 on is one it cannot read records by.
  int64_t StoredCount() const { return static_cast<uint32_t>(recordCount); }
  // headerLength + StoredCount() * recordLength: where the records end.
  int64_t RecordsEnd() const;
  // The records a file of `fileSize` bytes holds whole, at most the count:
  // what can be read of a table whose header counts more than it holds.
  int32_t RecordsHeld(int64_t fileSize) const;
  // The last-update date as YYYY-MM-DD.  The year byte is the year modulo
  // 100 for this library and years since 1900 for some other tools.
  std::string UpdateDate() const;
};

// "the header counts 4294967295 records, more than a table holds ...": the
// fault of a stored count from 2^31 on.
std::string TooManyRecords(int64_t storedCount);

// Throws ToolError naming the file when it holds fewer than 32 bytes.
TableHeader ReadTableHeader(const RawFile& file);

}  // namespace tool

#endif  // TBLKIT_TABLE_HEADER_H
