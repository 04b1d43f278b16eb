// The DBF file header and field descriptors.  All integers little-endian.
//
// File header, 32 bytes at offset 0:
//   OFFSET SIZE DESCRIPTION
//    0      1   version byte: 0x03 without memo fields, 0x83 with them
//    1      3   date of last update: years since 1900 (127 for 2027), month,
//               day.  Other writers agree on years since 1900; a byte below
//               100 may also be a year's last two digits.
//    4      4   record count
//    8      2   header length: 32 x fields + 33 (position of record 1)
//   10      2   record length, deletion flag included
//   12     20   reserved, zero
// Field descriptor, 32 bytes each from offset 32:
//    0     11   field name, NUL-padded
//   11      1   type letter
//   12      4   reserved (other writers keep the field offset here)
//   16      1   width, unsigned
//   17      1   decimal count, unsigned
//   18     14   reserved, zero
// After the descriptors: the terminator 0x0D.  Record n starts at
// headerLength + (n - 1) x recordLength; byte 0 is the deletion flag (' ' or
// '*').  One 0x1A byte follows the last record.
#ifndef TBLKIT_TABLE_DBF_HEADER_H
#define TBLKIT_TABLE_DBF_HEADER_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

constexpr int kDbfHeaderSize = 32;
constexpr int kDbfDescriptorSize = 32;
constexpr int kDbfMinHeaderLength = 33;  // header, no descriptor, terminator
constexpr uint8_t kDbfVersionMask = 0x83;
constexpr uint8_t kDbfVersionPlain = 0x03;
constexpr uint8_t kDbfVersionMemo = 0x83;
constexpr char kDbfHeaderTerminator = 0x0D;
constexpr char kDbfEndOfFile = 0x1A;
constexpr char kDbfLiveFlag = ' ';
constexpr char kDbfDeletedFlag = '*';

struct DbfHeader {
  uint8_t version = 0;
  uint8_t year = 0, month = 0, day = 0;
  int32_t recordCount = 0;
  int16_t headerLength = 0;
  int16_t recordLength = 0;
};

DbfHeader DecodeDbfHeader(const unsigned char* bytes);
// Writes all 32 bytes; the reserved bytes become zero.
void EncodeDbfHeader(const DbfHeader& header, unsigned char* bytes);

// Fills name, type, width and decimals from one 32-byte descriptor.
void DecodeDbfDescriptor(const unsigned char* bytes, DbfFieldDesc* field);
// Writes all 32 bytes from a field of a creation list.
void EncodeDbfDescriptor(const DbfFieldDesc& field, unsigned char* bytes);

// True when one of the `count` fields has type M: the table has a memo file.
inline bool DbfHasMemoField(const DbfFieldDesc* fields, int16_t count) {
  for (int16_t i = 0; i < count; ++i) {
    if (fields[i].type == 'M') return true;
  }
  return false;
}

// Header byte 1 for a year: the years since 1900, which GDAL, shapelib and
// python3-dbf read back as that year (the last two digits would read as
// 19xx in some of them); years outside 1900..2155 are held at the ends.
inline uint8_t DbfYearByte(int year) {
  return static_cast<uint8_t>(year < 1900 ? 0 : (year > 1900 + 255 ? 255 : year - 1900));
}

// Offset of record n (1-based) in the file.
inline int64_t DbfRecordOffset(const DbfTable* table, int32_t record) {
  return static_cast<int64_t>(table->headerLength) +
         (static_cast<int64_t>(record) - 1) * table->recordLength;
}

}  // namespace tblkit

#endif  // TBLKIT_TABLE_DBF_HEADER_H
