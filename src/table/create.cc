// Creating tables.
//
// DbfCreate writes the whole new file (header, descriptors, terminator and
// end-of-file byte) in one write, creates the memo file when a field has type
// M, and then opens the new table as DbfOpen does with DBF_OPEN_SHARED.
//
// A field list the file format cannot hold is refused with
// DBF_ERR_BAD_FIELD before anything is created: a negative field count, a
// null list, a width outside 0..255 (the file keeps one byte for it), or a
// record or header length beyond 32,767 bytes.  Names, type letters and
// decimal counts are written as given (decimals as their low byte).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "memo/memo_internal.h"
#include "memo/memo_name.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "table/dbf_header.h"
#include "table/status_map.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

constexpr int kMaxFieldWidth = 255;
constexpr int32_t kMaxLength = 32767;

// The record length of a valid list, or -1 when the format cannot hold it.
int32_t RecordLengthOf(int16_t fieldCount, const DbfFieldDesc* fields) {
  if (fieldCount < 0 || (fieldCount > 0 && fields == nullptr)) return -1;
  if (kDbfMinHeaderLength + int32_t{kDbfDescriptorSize} * fieldCount > kMaxLength) return -1;
  int32_t length = 1;
  for (int16_t i = 0; i < fieldCount; ++i) {
    if (fields[i].width < 0 || fields[i].width > kMaxFieldWidth) return -1;
    length += fields[i].width;
  }
  return length <= kMaxLength ? length : -1;
}

// Writes the new table file; 0 or a status code.
int16_t WriteTableFile(const char* fileName, int16_t fieldCount, const DbfFieldDesc* fields,
                       int16_t recordLength, bool hasMemo) {
  const size_t headerLength = kDbfMinHeaderLength + size_t{kDbfDescriptorSize} * fieldCount;
  const size_t imageSize = headerLength + 1;  // and the end-of-file byte
  std::unique_ptr<unsigned char[]> image(new (std::nothrow) unsigned char[imageSize]);
  if (!image) return DBF_ERR_NO_MEMORY;

  const OsDateTime now = OsNow();
  DbfHeader header;
  header.version = hasMemo ? kDbfVersionMemo : kDbfVersionPlain;
  header.year = DbfYearByte(now.year);
  header.month = now.month;
  header.day = now.day;
  header.recordCount = 0;
  header.headerLength = static_cast<int16_t>(headerLength);
  header.recordLength = recordLength;
  EncodeDbfHeader(header, image.get());
  for (int16_t i = 0; i < fieldCount; ++i) {
    EncodeDbfDescriptor(fields[i], image.get() + kDbfHeaderSize + size_t{kDbfDescriptorSize} * i);
  }
  image[headerLength - 1] = static_cast<unsigned char>(kDbfHeaderTerminator);
  image[headerLength] = static_cast<unsigned char>(kDbfEndOfFile);

  uint32_t handle;
  if (uint32_t r = OsOpen(fileName, kCreateOrReplace, kModeExclusive, &handle); r != kOsOk) {
    return StatusForTableOpen(r);
  }
  uint32_t count = 0;
  uint32_t r = OsWrite(handle, image.get(), static_cast<uint32_t>(imageSize), &count);
  if (r == kOsOk && count != imageSize) r = kOsWriteFault;
  const uint32_t closed = OsClose(handle);
  if (r == kOsOk) r = closed;
  return r == kOsOk ? 0 : StatusForCreateWrite(r);
}

}  // namespace
}  // namespace tblkit

using namespace tblkit;

extern "C" DbfTable* DbfCreate(const char* fileName, int16_t fieldCount, const DbfFieldDesc* fields,
                               int16_t* status) {
  int16_t ignored;
  if (status == nullptr) status = &ignored;
  const int32_t recordLength = RecordLengthOf(fieldCount, fields);
  if (recordLength < 0) {
    *status = DBF_ERR_BAD_FIELD;
    return nullptr;
  }
  const bool hasMemo = DbfHasMemoField(fields, fieldCount);
  *status =
      WriteTableFile(fileName, fieldCount, fields, static_cast<int16_t>(recordLength), hasMemo);
  if (*status != 0) return nullptr;

  if (hasMemo) {
    std::string memoName;
    try {
      memoName = MemoFileName(fileName);
    } catch (...) {
      *status = DBF_ERR_NO_MEMORY;
      return nullptr;
    }
    // A memo file that cannot be created is reported by the open below (or
    // an old memo file of that name is opened); one created but not written
    // whole would leave the table with a broken memo file, so it fails here.
    bool created = false;
    const uint32_t r = MemoCreateFile(memoName, &created);
    if (created && r != kOsOk) {
      *status = StatusForCreateWrite(r);
      return nullptr;
    }
  }
  return DbfOpen(fileName, DBF_OPEN_SHARED, status);
}
