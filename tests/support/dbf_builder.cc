#include "support/dbf_builder.h"

#include <algorithm>
#include <cstring>

#include "support/temp_dir.h"

namespace testing_support {
namespace {

void PutLe(std::vector<unsigned char>& out, size_t at, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

std::vector<unsigned char> BuildDbf(const std::vector<FieldSpec>& fields,
                                    const std::vector<RecordSpec>& records) {
  int recordLength = 1;
  bool memo = false;
  for (const auto& f : fields) {
    recordLength += f.width;
    memo = memo || f.type == 'M';
  }
  const int headerLength = 32 * static_cast<int>(fields.size()) + 33;
  std::vector<unsigned char> out(static_cast<size_t>(headerLength), 0);
  out[0] = memo ? 0x83 : 0x03;
  out[1] = 26;
  out[2] = 12;
  out[3] = 21;
  PutLe(out, 4, static_cast<unsigned>(records.size()), 4);
  PutLe(out, 8, static_cast<unsigned>(headerLength), 2);
  PutLe(out, 10, static_cast<unsigned>(recordLength), 2);
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t at = 32 + 32 * i;
    std::copy_n(fields[i].name.begin(), std::min<size_t>(fields[i].name.size(), 11), out.begin() + at);
    out[at + 11] = static_cast<unsigned char>(fields[i].type);
    out[at + 16] = static_cast<unsigned char>(fields[i].width);
    out[at + 17] = static_cast<unsigned char>(fields[i].decimals);
  }
  out[static_cast<size_t>(headerLength) - 1] = 0x0D;
  for (const auto& r : records) {
    out.push_back(r.deleted ? '*' : ' ');
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string v = i < r.values.size() ? r.values[i] : std::string();
      v.resize(static_cast<size_t>(fields[i].width), ' ');
      out.insert(out.end(), v.begin(), v.end());
    }
  }
  out.push_back(0x1A);
  return out;
}

std::vector<DbfFieldDesc> FieldList(const std::vector<FieldSpec>& fields) {
  std::vector<DbfFieldDesc> list(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    std::memset(&list[i], 0, sizeof list[i]);
    std::strncpy(list[i].name, fields[i].name.c_str(), sizeof list[i].name - 1);
    list[i].type = fields[i].type;
    list[i].width = static_cast<int16_t>(fields[i].width);
    list[i].decimals = static_cast<int16_t>(fields[i].decimals);
  }
  return list;
}

std::string WriteDbf(const std::string& path, const std::vector<FieldSpec>& fields,
                     const std::vector<RecordSpec>& records) {
  WriteFileBytes(path, BuildDbf(fields, records));
  return path;
}

}  // namespace testing_support
