// Index keys: how they are compared, and how the key of a record is made.
//
// Character keys compare byte by byte as unsigned values over the key
// length; numeric and date keys are little-endian IEEE doubles and compare
// as doubles (-0 equals 0).  The record number is not part of the key.
#ifndef TBLKIT_INDEX_NDX_KEY_H
#define TBLKIT_INDEX_NDX_KEY_H

#include <cstdint>
#include <cstring>

#include "os/coding.h"
#include "tblkit32.h"

namespace tblkit {

// <0, 0 or >0 as key `a` sorts before, with or after key `b`.  Numeric keys
// that do not compare (a NaN on either side) count as greater.
inline int NdxCompareKeys(const void* a, const void* b, uint16_t keyLength, uint16_t keyType) {
  if (keyType == NDX_KEY_CHARACTER) return std::memcmp(a, b, keyLength);
  const double x = GetDouble(a);
  const double y = GetDouble(b);
  if (x < y) return -1;
  if (x == y) return 0;
  return 1;
}

// The key of the record now in the table's record buffer, as an index of
// `keyLength` bytes stores it, written to key[0..keyLength):
// - a character value is copied; a shorter value is padded with blanks and
//   a longer one cut to keyLength (the key length is fixed when an index is
//   created, while an expression's value length may vary by record);
// - a date value (8 characters YYYYMMDD, read as they stand: a NUL among
//   them is no blank) becomes its day number as a little-endian double
//   when `dateAsDayNumber` is set (a blank date gives 1.0E+100, an
//   impossible date 0.0); otherwise its
//   characters are kept, as for a character index over a date;
// - a numeric value is its double, little-endian;
// - a logical value is its two bytes.
// Only keyLength bytes are written, whatever the value's type or length.
// Returns the value's type letter ('C', 'N', 'D', 'L'); -1 when the
// evaluation fails and 0 for a null program, the key then all zero bytes.
int16_t NdxComputeKey(const KeyProgram* program, uint16_t keyLength, bool dateAsDayNumber,
                      unsigned char* key);

// A key made straight from one field of the record in the table's record
// buffer, for a program that is that field alone (ExprOwnFieldOnly) and
// whose tables are open: the bytes NdxComputeKey gives for it, with dates
// as day numbers, without the evaluator.
class NdxFieldKey {
 public:
  // Usable() tells whether `program` over `table` qualifies: a character,
  // numeric or date field of `table` itself.
  NdxFieldKey(const DbfTable* table, const KeyProgram* program, uint16_t keyLength);
  bool Usable() const { return field_ >= 0; }
  // As NdxComputeKey(program, keyLength, true, key).
  int16_t Compute(unsigned char* key) const;

 private:
  const DbfTable* table_;
  uint16_t keyLength_;
  int16_t field_ = -1;
  char type_ = 0;
  int16_t width_ = 0;
};

// The key of the record now in the table's record buffer for an open index
// (its program, its header's keyLength; dates as day numbers when its
// keyType is numeric).  `key` receives exactly header.keyLength bytes; a
// caller that wants a NUL after them puts it there.  This is the one place
// that makes the key of a record: the build, moving the table by record
// number, and the maintenance of a written record's key all use it.
// Returns as NdxComputeKey.
inline int16_t NdxCurrentRecordKey(const NdxIndex* index, unsigned char* key) {
  return NdxComputeKey(index->keyProgram, index->header.keyLength,
                       index->header.keyType != NDX_KEY_CHARACTER, key);
}

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_KEY_H
