/*
 * Moves the header and descriptors between file bytes and structs at fixed offsets, checking no
 * value: DbfOpen judges what was decoded, DbfCreate what will be encoded.
 */
#include "table/dbf_header.h"

#include <cstring>

#include "os/coding.h"

namespace tblkit {

DbfHeader DecodeDbfHeader(const unsigned char* bytes) {
  DbfHeader h;
  h.version = bytes[0];
  h.year = bytes[1];
  h.month = bytes[2];
  h.day = bytes[3];
  h.recordCount = GetI32(bytes + 4);
  h.headerLength = GetI16(bytes + 8);
  h.recordLength = GetI16(bytes + 10);
  return h;
}

void EncodeDbfHeader(const DbfHeader& header, unsigned char* bytes) {
  std::memset(bytes, 0, kDbfHeaderSize);
  bytes[0] = header.version;
  bytes[1] = header.year;
  bytes[2] = header.month;
  bytes[3] = header.day;
  PutI32(bytes + 4, header.recordCount);
  PutI16(bytes + 8, header.headerLength);
  PutI16(bytes + 10, header.recordLength);
}

void DecodeDbfDescriptor(const unsigned char* bytes, DbfFieldDesc* field) {
  std::memset(field->name, 0, sizeof field->name);
  std::memcpy(field->name, bytes, 11);
  field->type = static_cast<char>(bytes[11]);
  // The byte is unsigned, so 0xC8 decodes as 200, not as a negative width that would spoil the sum
  // in ShapeIsUsable.
  field->width = bytes[16];
  field->decimals = bytes[17];
}

void EncodeDbfDescriptor(const DbfFieldDesc& field, unsigned char* bytes) {
  std::memset(bytes, 0, kDbfDescriptorSize);
  std::memcpy(bytes, field.name, 11);
  bytes[11] = static_cast<unsigned char>(field.type);
  bytes[16] = static_cast<unsigned char>(field.width & 0xFF);
  // Decimals reach this point unchecked by DbfCreate: -1 is stored as 255 and reads back as 255.
  bytes[17] = static_cast<unsigned char>(field.decimals & 0xFF);
}

}  // namespace tblkit
