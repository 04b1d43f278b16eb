#include "files/ndx_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text_codec.h"
#include "base/tool_error.h"
#include "values/field_value.h"

namespace tool {
namespace {

constexpr uint32_t kEntryHead = 8;  // child and record before the key

double KeyDouble(const std::string& key) {
  double value = 0;
  if (key.size() >= sizeof value) std::memcpy(&value, key.data(), sizeof value);
  return value;
}

}  // namespace

std::string NdxHeaderInfo::ExpressionText() const { return EscapeInvalidUtf8(expression); }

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
  header.expression.assign(expression, strnlen(expression, NDX_PAGE_SIZE - 24));
  return header;
}

std::optional<NdxPageInfo> ReadNdxPage(const RawFile& file, const NdxHeaderInfo& header, int32_t page,
                                       std::string& why) {
  const uint32_t entrySize = header.keyLength + kEntryHead;
  if (entrySize + 8 > NDX_PAGE_SIZE) {
    why = "the key length " + std::to_string(header.keyLength) + " leaves no room for an entry";
    return std::nullopt;
  }
  if (page <= 0 || int64_t{page} * NDX_PAGE_SIZE >= file.size()) {
    why = "page " + std::to_string(page) + " lies outside the file";
    return std::nullopt;
  }
  const std::vector<unsigned char> bytes = file.Read(int64_t{page} * NDX_PAGE_SIZE, NDX_PAGE_SIZE);
  if (bytes.size() < NDX_PAGE_SIZE) {
    why = "page " + std::to_string(page) + " is cut short by the end of the file";
    return std::nullopt;
  }
  const int32_t count = GetI32(&bytes[0]);
  if (count < 0 || 4 + static_cast<uint32_t>(count) * entrySize + 4 > NDX_PAGE_SIZE) {
    why = "page " + std::to_string(page) + " counts " + std::to_string(count) + " entries, more than fit";
    return std::nullopt;
  }
  NdxPageInfo info;
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char* at = &bytes[4 + static_cast<size_t>(i) * entrySize];
    info.entries.push_back({GetI32(at), GetI32(at + 4), std::string(reinterpret_cast<const char*>(at + kEntryHead),
                                                                    header.keyLength)});
  }
  info.continuation = GetI32(&bytes[4 + static_cast<size_t>(count) * entrySize]);
  return info;
}

int CompareNdxKeys(const NdxHeaderInfo& header, const std::string& a, const std::string& b) {
  if (header.numeric()) {
    const double x = KeyDouble(a), y = KeyDouble(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const size_t length = std::min(a.size(), b.size());
  const int order = std::memcmp(a.data(), b.data(), length);
  if (order != 0) return order;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string NdxKeyText(const NdxHeaderInfo& header, const std::string& key, bool dates) {
  char buffer[64];
  if (header.numeric()) {
    const double value = KeyDouble(key);
    if (dates) {
      if (value >= 1e99) return "(blank date)";
      // Day numbers count from 4713 BC as the date conversion does; the
      // civil date is found from the day number by the usual algorithm.
      const long day = std::lround(value);
      long a = day + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
      long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
      std::snprintf(buffer, sizeof buffer, "%04ld%02ld%02ld", 100 * b + d - 4800 + m / 10, m + 3 - 12 * (m / 10),
                    e - (153 * m + 2) / 5 + 1);
      return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
  }
  return QuotedBytes(key);
}

}  // namespace tool
