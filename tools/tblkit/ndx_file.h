// An index file read directly, for `info` and `check`: its header page and
// its pages, each read whole or refused.
#ifndef TBLKIT_NDX_FILE_H
#define TBLKIT_NDX_FILE_H

#include <cstdint>
#include <string>

#include "raw_file.h"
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
};

// Throws ToolError naming the file when it is shorter than a page.
NdxHeaderInfo ReadNdxHeader(const RawFile& file);

}  // namespace tool

#endif  // TBLKIT_NDX_FILE_H
