#include "table/read_ahead.h"

#include <cstdlib>
#include <cstring>

#include "os/os_error.h"
#include "os/os_file.h"
#include "table/table_state.h"

namespace tblkit {
namespace {

constexpr uint32_t kReadAheadBytes = 64 * 1024;

bool ReadsAhead(const DbfTable* table, uint32_t length) {
  return table->openMode == DBF_OPEN_EXCLUSIVE && length <= kReadAheadBytes / 4;
}

bool Holds(const ReadAhead& w, int64_t offset, uint32_t length) {
  return w.bytes != nullptr && offset >= w.start && offset + length <= w.start + w.filled;
}

RecordRead ReadDirect(DbfTable* table, int64_t offset, char* buffer, uint32_t length) {
  RecordRead r{false, false, 0};
  const uint32_t result = OsReadAtMost(table->tableFile, offset, buffer, length, &r.count, &r.positioned);
  r.whole = result == kOsOk && r.count == length;
  return r;
}

// Fills the window around the record at `offset`: from it on, or, for a
// move backwards from the window, ending with it.  The window is empty
// unless the read succeeded.
uint32_t Fill(DbfTable* table, ReadAhead& w, int64_t offset, uint32_t length, bool* positioned) {
  int64_t start = offset;
  if (w.filled > 0 && offset < w.start) {
    start = offset + length > kReadAheadBytes ? offset + length - kReadAheadBytes : 0;
  }
  w.filled = 0;
  uint32_t count = 0;
  const uint32_t result = OsReadAtMost(table->tableFile, start, w.bytes, kReadAheadBytes, &count, positioned);
  if (result == kOsOk) {
    w.start = start;
    w.filled = count;
  }
  return result;
}

}  // namespace

RecordRead DbfReadRecordBytes(DbfTable* table, int64_t offset, char* buffer, uint32_t length) {
  if (!ReadsAhead(table, length) || offset < 0) return ReadDirect(table, offset, buffer, length);
  ReadAhead& w = StateOf(table)->readAhead;
  const int64_t last = w.lastOffset - 1;
  w.lastOffset = offset + 1;
  if (!Holds(w, offset, length)) {
    // Only a scan is worth a window: a record next to the one read last.
    const bool scanning = last >= 0 && (offset == last + length || offset + length == last || offset == last);
    if (!scanning) return ReadDirect(table, offset, buffer, length);
    if (w.bytes == nullptr) w.bytes = static_cast<char*>(std::malloc(kReadAheadBytes));
    if (w.bytes == nullptr) return ReadDirect(table, offset, buffer, length);
    bool positioned = false;
    if (Fill(table, w, offset, length, &positioned) != kOsOk) return RecordRead{positioned, false, 0};
  }
  // All of the record, or what the file holds of it when it runs past the
  // end of the file.
  const int64_t held = w.start + w.filled - offset;
  const uint32_t count = held <= 0 ? 0 : held < length ? static_cast<uint32_t>(held) : length;
  if (count > 0) std::memcpy(buffer, w.bytes + (offset - w.start), count);
  return RecordRead{true, count == length, count};
}

void DbfForgetReadAhead(DbfTable* table) { StateOf(table)->readAhead.filled = 0; }

void DbfReleaseReadAhead(DbfTable* table) {
  ReadAhead& w = StateOf(table)->readAhead;
  std::free(w.bytes);
  w = ReadAhead{};
}

}  // namespace tblkit
