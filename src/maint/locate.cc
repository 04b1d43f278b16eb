// Sequential search: the first record, from the current one on in the
// table's current order (record numbers, or the controlling index's key
// order, as DbfSkip moves), whose field equals a value.
//
// Match rules by field type:
//   C, D  the field's bytes and the text agree over the field's width, or
//         up to a NUL both hold at the same position (a value must be given
//         blank-padded, as the field stores it);
//   N     FldValue of the field equals the double exactly;
//   L     FldTrue of the field equals (the short value != 0);
//   M     not searchable: 0 at once, without moving;
//   other types and invalid field numbers never match.
//
// A record buffer that holds no record (a table without records, the blank
// image DbfSkip leaves past the last record, a record not read whole) is
// never tested: such an image is no record's value.  At the start of the
// search the table moves on from it as from a record that does not match; a
// move that ends on such an image ends the search with 0.  The comparison
// reads only the field's own bytes, which lie inside the record buffer, and
// the value up to its terminator or the field's width.
#include <cstring>

#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

// Compares the field's bytes with the text as a bounded string comparison.
bool TextMatches(const char* field, const char* text, size_t width) {
  return std::strncmp(field, text, width) == 0;
}

bool CurrentMatches(DbfTable* table, int16_t field, char type, const char* bytes, size_t width,
                    const void* value) {
  switch (type) {
    case 'C':
    case 'D':
      return TextMatches(bytes, static_cast<const char*>(value), width);
    case 'N':
      return FldValue(table, field) == *static_cast<const double*>(value);
    case 'L':
      return FldTrue(table, field) == (*static_cast<const int16_t*>(value) != 0 ? 1 : 0);
    default:
      return false;
  }
}

}  // namespace
}  // namespace tblkit

using namespace tblkit;

// Returns the number of the first matching record (the table is then on
// it), or 0: no record from the current one to the end matched, the field
// is a memo field, the value pointer is null (both without moving), or a
// move forward failed.
extern "C" int32_t DbfLocate(DbfTable* table, int16_t field, const void* value) {
  const char type = FldType(table, field);
  if (type == 'M' || value == nullptr) return 0;
  const char* bytes = FldPtr(table, field);
  const int16_t width = FldWidth(table, field);
  const bool searchable = bytes != nullptr && width >= 0;
  bool first = true;
  for (;;) {
    if (!DbfBufferHoldsNoRecord(table)) {
      if (searchable &&
          CurrentMatches(table, field, type, bytes, static_cast<size_t>(width), value)) {
        return DbfRecno(table);
      }
    } else if (!first) {
      return 0;
    }
    first = false;
    if (DbfSkip(table, 1) != 0) return 0;
  }
}
