// DBF files for the open and close tests, built byte by byte so that any
// header field can be made to lie.
#ifndef TBLKIT_TESTS_TABLE_RAW_DBF_H
#define TBLKIT_TESTS_TABLE_RAW_DBF_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct RawField {
  std::string name;
  char type;
  uint8_t width;
  uint8_t decimals = 0;
};

struct RawDbf {
  uint8_t version = 0x03;
  uint8_t date[3] = {26, 12, 21};
  std::vector<RawField> fields;
  std::vector<std::string> records;  // whole records, deletion flag first
  // Header values written instead of the true ones when set.
  std::optional<int32_t> recordCount;
  std::optional<uint16_t> headerLength;
  std::optional<uint16_t> recordLength;
  int reservedAfterTerminator = 0;  // zero bytes between the terminator and record 1
  uint8_t reservedFill = 0;         // value of header bytes 12-31

  int TrueHeaderLength() const { return 32 * static_cast<int>(fields.size()) + 33; }
  int TrueRecordLength() const {
    int length = 1;
    for (const RawField& f : fields) length += f.width;
    return length;
  }

  std::vector<unsigned char> Bytes() const {
    std::vector<unsigned char> out(32, reservedFill);
    auto put16 = [&](size_t at, unsigned v) {
      out[at] = static_cast<unsigned char>(v);
      out[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    const auto count = static_cast<uint32_t>(recordCount.value_or(static_cast<int32_t>(records.size())));
    out[0] = version;
    out[1] = date[0];
    out[2] = date[1];
    out[3] = date[2];
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(count >> (8 * i));
    put16(8, headerLength.value_or(static_cast<uint16_t>(TrueHeaderLength() + reservedAfterTerminator)));
    put16(10, recordLength.value_or(static_cast<uint16_t>(TrueRecordLength())));
    for (const RawField& f : fields) {
      unsigned char d[32] = {};
      for (size_t i = 0; i < f.name.size() && i < 11; ++i) d[i] = static_cast<unsigned char>(f.name[i]);
      d[11] = static_cast<unsigned char>(f.type);
      d[16] = f.width;
      d[17] = f.decimals;
      out.insert(out.end(), d, d + 32);
    }
    out.push_back(0x0D);
    out.insert(out.end(), static_cast<size_t>(reservedAfterTerminator), 0);
    for (const std::string& r : records) out.insert(out.end(), r.begin(), r.end());
    out.push_back(0x1A);
    return out;
  }
};

// NAME C(10), BORN D(8), AMOUNT N(10,2): record length 29, header 129.
inline RawDbf PeopleTable() {
  RawDbf t;
  t.fields = {{"NAME", 'C', 10}, {"BORN", 'D', 8}, {"AMOUNT", 'N', 10, 2}};
  t.records = {" ADAMS     19500102   1234.50", " BAKER     20000229     -7.25",
               "*CLARK     19991231      0.00"};
  return t;
}

}  // namespace testing_support

#endif  // TBLKIT_TESTS_TABLE_RAW_DBF_H
