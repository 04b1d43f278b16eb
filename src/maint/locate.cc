// Sequential search: the first record, from the current one on in the
// table's current order (record numbers, or the controlling index's key
// order, as DbfSkip moves), whose field equals a value.
//
// Match rules by field type:
//   C, D  the field's bytes and the text agree over the field's width, or
//         up to a NUL both hold at the same position (a value must be given
//         blank-padded, as the field stores it);
//   N     the field's number (as FldValue reads it) equals the double exactly;
//   L     the field reads as true (T, t, Y, y, 1) exactly when the short
//         value is nonzero;
//   M     not searchable: 0 at once, without moving;
//   other types and invalid field numbers never match.
//
// A record buffer that holds no record (a table without records, the blank
// image DbfSkip leaves past the last record, a record not read whole) is
// never tested: such an image is no record's value.  At the start of the
// search the table moves on from it as from a record that does not match; a
// move that ends on such an image ends the search with 0.  The comparison
// reads only the field's own bytes, which lie inside the record image, and
// the value up to its terminator or the field's width.
//
// In record-number order the records after the current one are read many
// at a time and tested in memory; the table then moves to the match with
// DbfGo (which reads it again and must still match), or past the last
// record with DbfSkip, so it ends in the state a walk with DbfSkip leaves.
// Where a block of records cannot be read, the walk goes on record by
// record with DbfSkip.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "convert/convert.h"
#include "os/os_file.h"
#include "table/dbf_header.h"
#include "table/table_internal.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

constexpr size_t kScanChunkBytes = 256 * 1024;

bool ReadsAsTrue(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1'; }

// The search: a field of the table and the value it must hold.
struct Search {
  DbfTable* table;
  char type;
  size_t offset;  // of the field in a record image
  size_t width;
  const void* value;

  // Whether the record image `record` (recordLength bytes) matches.
  bool Matches(const char* record) const {
    const char* bytes = record + offset;
    switch (type) {
      case 'C':
      case 'D':
        return std::strncmp(bytes, static_cast<const char*>(value), width) == 0;
      case 'N':
      case 'F':
        return CvtFieldNumber(bytes, static_cast<int>(width)) == *static_cast<const double*>(value);
      case 'L': {
        const bool isTrue = width > 0 && ReadsAsTrue(bytes[0]);
        return isTrue == (*static_cast<const int16_t*>(value) != 0);
      }
      default:
        return false;
    }
  }

  bool CurrentMatches() const {
    return !DbfBufferHoldsNoRecord(table) && Matches(table->recordBuffer);
  }
};

// Record by record with DbfSkip, from the record after the current one.
int32_t WalkBySkip(const Search& s) {
  for (;;) {
    if (DbfSkip(s.table, 1) != 0 || DbfBufferHoldsNoRecord(s.table)) return 0;
    if (s.Matches(s.table->recordBuffer)) return DbfRecno(s.table);
  }
}

// In record-number order, from the record after the current one.
int32_t ScanByRecordNumber(const Search& s) {
  DbfTable* table = s.table;
  const size_t length = static_cast<size_t>(table->recordLength);
  const int32_t perChunk = static_cast<int32_t>(std::max<size_t>(1, kScanChunkBytes / length));
  std::vector<char> chunk(static_cast<size_t>(perChunk) * length);
  // 64-bit: the steps past a count near INT32_MAX must not overflow.
  int64_t next = int64_t{table->currentRecord} + 1;
  while (next <= table->recordCount) {
    const int32_t first = static_cast<int32_t>(next);
    const int32_t count =
        static_cast<int32_t>(std::min<int64_t>(perChunk, table->recordCount - next + 1));
    if (!OsReadAt(table->tableFile, DbfRecordOffset(table, first), chunk.data(),
                  static_cast<uint32_t>(static_cast<size_t>(count) * length))) {
      // A block that cannot be read whole: record by record from here.
      if (DbfGo(table, first - 1) != first - 1) return 0;
      return WalkBySkip(s);
    }
    int32_t i = 0;
    while (i < count && !s.Matches(chunk.data() + static_cast<size_t>(i) * length)) ++i;
    if (i == count) {
      next += count;
      continue;
    }
    const int32_t record = first + i;
    if (DbfGo(table, record) != record) return 0;
    if (s.CurrentMatches()) return record;
    next = int64_t{record} + 1;  // changed since the block was read: go on after it
  }
  // Past the last record, as DbfSkip leaves it.
  const int64_t beyond = static_cast<int64_t>(table->recordCount) - table->currentRecord + 1;
  DbfSkip(table, static_cast<int32_t>(std::max<int64_t>(1, beyond)));
  return 0;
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
  // An invalid field has no bytes: its search matches nothing and walks on.
  const Search s{table, bytes != nullptr && width >= 0 ? type : '\0',
                 bytes != nullptr ? static_cast<size_t>(bytes - table->recordBuffer) : 0,
                 width > 0 ? static_cast<size_t>(width) : 0, value};
  if (s.CurrentMatches()) return DbfRecno(table);
  try {
    if (table->controllingIndex < 0) return ScanByRecordNumber(s);
  } catch (const std::bad_alloc&) {
    // No memory for a block of records: record by record.
  }
  return WalkBySkip(s);
}
