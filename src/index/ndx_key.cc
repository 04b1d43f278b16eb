#include "index/ndx_key.h"

#include <cstring>

#include "convert/convert.h"
#include "expr/expr.h"
#include "os/coding.h"

namespace tblkit {
namespace {

// An evaluation's value never exceeds the evaluator's 3000-byte value area.
constexpr int16_t kValueRoom = 3000;

// The low-order bytes come first, so a key under 8 bytes loses the high ones; a 12-byte key gets 8
// bytes and 4 zeros.
void PutKeyDouble(double value, uint16_t keyLength, unsigned char* key) {
  unsigned char bytes[8];
  PutDouble(bytes, value);
  const uint16_t n = keyLength < 8 ? keyLength : 8;
  std::memcpy(key, bytes, n);
  if (keyLength > n) std::memset(key + n, 0, keyLength - n);
}

}  // namespace

int16_t NdxComputeKey(const KeyProgram* program, uint16_t keyLength, bool dateAsDayNumber,
                      unsigned char* key) {
  char value[kValueRoom];
  int16_t length = kValueRoom;
  const int16_t type = program == nullptr ? 0 : ExprEvaluate(program, &length, value);
  // A positive type with a length outside 0..3000 also fails, which keeps the copies below inside
  // value.
  if (type <= 0 || length < 0 || length > kValueRoom) {
    std::memset(key, 0, keyLength);
    return type > 0 ? EXPR_ERR_EVAL : type;
  }
  if (type == 'N' && length >= 8) {
    PutKeyDouble(GetDouble(value), keyLength, key);
    return type;
  }
  if (type == 'D' && dateAsDayNumber) {
    double day = 0.0;  // an impossible date keeps 0.0: the conversion leaves it alone
    if (length >= 8) CvtStoredDateToDayNumber(value, &day);
    PutKeyDouble(day, keyLength, key);
    return type;
  }
  const uint16_t n = static_cast<uint16_t>(length) < keyLength ? static_cast<uint16_t>(length) : keyLength;
  std::memcpy(key, value, n);
  std::memset(key + n, type == 'L' ? 0 : ' ', keyLength - n);
  return type;
}

NdxFieldKey::NdxFieldKey(const DbfTable* table, const KeyProgram* program, uint16_t keyLength)
    : table_(table), keyLength_(keyLength) {
  const int32_t field = ExprOwnFieldOnly(program);
  if (field < 0 || field >= table->fieldCount || !ExprProgramTablesOpen(program) ||
      ExprProgramTables(program)[0] != table) {
    return;
  }
  const DbfFieldDesc& desc = table->fields[field];
  if ((desc.type != 'C' && desc.type != 'N' && desc.type != 'D') || desc.width < 0) return;
  // Set only once every check has passed, so an early return leaves -1 and Usable() false; Compute
  // uses it as an index unchecked.
  field_ = static_cast<int16_t>(field);
  type_ = desc.type;
  width_ = desc.width;
}

// What the evaluator makes of the field (its bytes; its number; its 8 date
// characters, blank-padded when the field is narrower), then what
// NdxComputeKey makes of that value.
int16_t NdxFieldKey::Compute(unsigned char* key) const {
  const char* bytes = table_->fieldPointers[field_];
  if (type_ == 'N') {
    PutKeyDouble(CvtFieldNumber(bytes, width_), keyLength_, key);
    return 'N';
  }
  if (type_ == 'D') {
    char date[8];
    const int16_t n = width_ < 8 ? width_ : 8;
    std::memcpy(date, bytes, static_cast<size_t>(n));
    std::memset(date + n, ' ', static_cast<size_t>(8 - n));
    double day = 0.0;
    CvtStoredDateToDayNumber(date, &day);
    PutKeyDouble(day, keyLength_, key);
    return 'D';
  }
  const uint16_t n = static_cast<uint16_t>(width_) < keyLength_ ? static_cast<uint16_t>(width_) : keyLength_;
  std::memcpy(key, bytes, n);
  std::memset(key + n, ' ', keyLength_ - n);
  return 'C';
}

}  // namespace tblkit
