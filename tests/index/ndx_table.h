// DBF tables for index tests, written byte by byte: a dBASE III header, the
// field descriptors, the records and the end-of-file byte.
#ifndef TBLKIT_TESTS_INDEX_NDX_TABLE_H
#define TBLKIT_TESTS_INDEX_NDX_TABLE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ndx_test {

struct Field {
  std::string name;
  char type;
  int width;
  int decimals;
};

class TableBytes {
 public:
  explicit TableBytes(std::vector<Field> fields) : fields_(std::move(fields)) {
    recordLength_ = 1;
    for (const Field& f : fields_) recordLength_ += f.width;
  }

  // One record from the field values, each padded with blanks (character,
  // date) or right-justified (numeric) to its width.
  void Add(const std::vector<std::string>& values, bool deleted = false) {
    records_.push_back(deleted ? '*' : ' ');
    for (size_t i = 0; i < fields_.size(); ++i) {
      std::string v = i < values.size() ? values[i] : "";
      const size_t w = static_cast<size_t>(fields_[i].width);
      if (v.size() > w) v.resize(w);
      if (fields_[i].type == 'N') {
        v.insert(0, w - v.size(), ' ');
      } else {
        v.append(w - v.size(), ' ');
      }
      records_.insert(records_.end(), v.begin(), v.end());
    }
    ++count_;
  }

  std::vector<unsigned char> Bytes() const {
    const size_t headerLength = 32 + 32 * fields_.size() + 1;
    std::vector<unsigned char> b(headerLength, 0);
    b[0] = 0x03;
    b[1] = 126;
    b[2] = 12;
    b[3] = 22;
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(count_ >> (8 * i));
    b[8] = static_cast<unsigned char>(headerLength);
    b[9] = static_cast<unsigned char>(headerLength >> 8);
    b[10] = static_cast<unsigned char>(recordLength_);
    b[11] = static_cast<unsigned char>(recordLength_ >> 8);
    for (size_t i = 0; i < fields_.size(); ++i) {
      unsigned char* d = b.data() + 32 + 32 * i;
      std::memcpy(d, fields_[i].name.data(), std::min<size_t>(fields_[i].name.size(), 10));
      d[11] = static_cast<unsigned char>(fields_[i].type);
      d[16] = static_cast<unsigned char>(fields_[i].width);
      d[17] = static_cast<unsigned char>(fields_[i].decimals);
    }
    b[headerLength - 1] = 0x0D;
    b.insert(b.end(), records_.begin(), records_.end());
    b.push_back(0x1A);
    return b;
  }

  void Write(const std::string& path) const { testing_support::WriteFileBytes(path, Bytes()); }
  int32_t count() const { return count_; }
  int recordLength() const { return recordLength_; }

 private:
  std::vector<Field> fields_;
  std::vector<char> records_;
  int recordLength_;
  int32_t count_ = 0;
};

// Names "N" + 9 digits of i, so that the key order is the record order.
inline std::string OrderedName(int i) {
  const std::string s = std::to_string(i);
  return "N" + std::string(9 - s.size(), '0') + s;
}

}  // namespace ndx_test

#endif  // TBLKIT_TESTS_INDEX_NDX_TABLE_H
