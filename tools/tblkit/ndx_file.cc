#include "ndx_file.h"

#include <cstring>

#include "tool_error.h"

namespace tool {

NdxHeaderInfo ReadNdxHeader(const RawFile& file) {
  const std::vector<unsigned char> page = file.Read(0, NDX_PAGE_SIZE);
  if (page.size() < NDX_PAGE_SIZE) throw FileError(file.path(), "is shorter than an index header page (512 bytes)");
  NdxHeaderInfo header;
  header.rootPage = GetI32(&page[0]);
  header.pageCount = GetI32(&page[4]);
  header.keyLength = GetU16(&page[12]);
  header.keysPerPage = GetU16(&page[14]);
  header.keyType = GetU16(&page[16]);
  header.entrySize = GetU32(&page[18]);
  const char* expression = reinterpret_cast<const char*>(&page[24]);
  // strnlen stops at the end of the page, so an expression that fills all 488 bytes without a NUL
  // is still read within bounds.
  header.expression.assign(expression, strnlen(expression, NDX_PAGE_SIZE - 24));
  return header;
}

}  // namespace tool
