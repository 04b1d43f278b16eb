#include "maint/pack_journal.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "maint/temp_name.h"
#include "memo/memo_name.h"
#include "os/coding.h"
#include "os/os_error.h"

namespace tblkit {
namespace {

constexpr char kTag[8] = {'T', 'K', 'P', 'A', 'C', 'K', 'J', '1'};
constexpr size_t kWorkNumberAt = 8;
constexpr size_t kNameLengthAt = 10;
constexpr size_t kIdentitiesAt = 12;
constexpr size_t kIdentitySize = 36;
constexpr size_t kNameAt = 156;
constexpr size_t kNameRoom = 256;
constexpr size_t kChecksumAt = 412;
constexpr size_t kMaxNameLength = 255;

uint32_t Crc32(const unsigned char* bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutIdentity(unsigned char* at, const FileIdentity& id) {
  PutU64(at, id.device);
  PutU64(at + 8, id.inode);
  PutU64(at + 16, static_cast<uint64_t>(id.size));
  PutU64(at + 24, static_cast<uint64_t>(id.modifiedSeconds));
  PutU32(at + 32, id.modifiedNanoseconds);
}

FileIdentity GetIdentity(const unsigned char* at) {
  FileIdentity id;
  id.device = GetU64(at);
  id.inode = GetU64(at + 8);
  id.size = static_cast<int64_t>(GetU64(at + 16));
  id.modifiedSeconds = static_cast<int64_t>(GetU64(at + 24));
  id.modifiedNanoseconds = GetU32(at + 32);
  return id;
}

std::string LeafOf(const std::string& path) {
  const PathParts parts = SplitPath(path);
  return parts.base + parts.extension;
}

// 1 when `path` names the file `id`, 0 when it names nothing or another
// file, -1 when that cannot be told.
int Holds(const std::string& path, const FileIdentity& id, bool* exists = nullptr) {
  FileIdentity now;
  const bool found = FileIdentify(path.c_str(), &now) == 0;
  if (exists != nullptr) *exists = found;
  if (!found) return FileLastResult() == kOsFileNotFound ? 0 : -1;
  return now == id ? 1 : 0;
}

// Deletes `path` when it names the file `id`: false when that cannot be
// told or the deletion fails.
bool DeleteIfHolds(const std::string& path, const FileIdentity& id) {
  const int held = Holds(path, id);
  return held == 0 || (held == 1 && FileDelete(path.c_str()) == 0);
}

}  // namespace

std::string PackJournalName(const std::string& tablePath) { return tablePath + "-pack"; }
std::string PackJournalWorkName(const std::string& tablePath) { return tablePath + "-pack-new"; }
std::string PackBackupMemoName(const std::string& tablePath) { return tablePath + "-pack-memo"; }

bool PackJournalTakesMemoName(const std::string& tablePath, const std::string& memoName) {
  const std::string leaf = LeafOf(memoName);
  return SplitPath(memoName).directory == SplitPath(tablePath).directory && !leaf.empty() &&
         leaf.size() <= kMaxNameLength &&
         strcasecmp(leaf.c_str(), LeafOf(MemoFileName(tablePath)).c_str()) == 0;
}

std::vector<unsigned char> EncodePackJournal(const PackJournal& journal) {
  std::vector<unsigned char> bytes(kPackJournalSize, 0);
  std::memcpy(bytes.data(), kTag, sizeof kTag);
  PutU16(&bytes[kWorkNumberAt], journal.workNumber);
  const size_t length = std::min(journal.memoName.size(), kMaxNameLength);
  PutU16(&bytes[kNameLengthAt], static_cast<uint16_t>(length));
  const FileIdentity* ids[] = {&journal.oldTable, &journal.newTable, &journal.oldMemo,
                               &journal.newMemo};
  for (size_t i = 0; i < 4; ++i) PutIdentity(&bytes[kIdentitiesAt + i * kIdentitySize], *ids[i]);
  std::memcpy(&bytes[kNameAt], journal.memoName.data(), length);
  PutU32(&bytes[kChecksumAt], Crc32(bytes.data(), kChecksumAt));
  return bytes;
}

bool DecodePackJournal(const unsigned char* bytes, size_t length, const std::string& tablePath,
                       PackJournal* journal) {
  if (length != kPackJournalSize || std::memcmp(bytes, kTag, sizeof kTag) != 0 ||
      GetU32(bytes + kChecksumAt) != Crc32(bytes, kChecksumAt)) {
    return false;
  }
  const uint16_t number = GetU16(bytes + kWorkNumberAt);
  const size_t nameLength = GetU16(bytes + kNameLengthAt);
  if (number == 0 || nameLength == 0 || nameLength > kMaxNameLength) return false;
  const unsigned char* name = bytes + kNameAt;
  if (std::any_of(name, name + nameLength, [](unsigned char c) { return c == '\0' || c == '/'; }) ||
      std::any_of(name + nameLength, name + kNameRoom, [](unsigned char c) { return c != 0; })) {
    return false;
  }
  PackJournal decoded;
  decoded.workNumber = number;
  decoded.oldTable = GetIdentity(bytes + kIdentitiesAt);
  decoded.newTable = GetIdentity(bytes + kIdentitiesAt + kIdentitySize);
  decoded.oldMemo = GetIdentity(bytes + kIdentitiesAt + 2 * kIdentitySize);
  decoded.newMemo = GetIdentity(bytes + kIdentitiesAt + 3 * kIdentitySize);
  decoded.memoName.assign(reinterpret_cast<const char*>(name), nameLength);
  if (!PackJournalTakesMemoName(tablePath, SplitPath(tablePath).directory + decoded.memoName)) {
    return false;
  }
  *journal = decoded;
  return true;
}

Settled SettlePack(const PackJournal& journal, const std::string& tablePath) {
  const std::string directory = SplitPath(tablePath).directory;
  const std::string newTable = DbfWorkName(directory, journal.workNumber);
  const std::string newMemo = TempMemoName(newTable);
  const std::string memo = directory + journal.memoName;
  const std::string backup = PackBackupMemoName(tablePath);

  const int oldInPlace = Holds(tablePath, journal.oldTable);
  if (oldInPlace < 0) return Settled::kFailed;
  if (oldInPlace == 1) {
    // The old table keeps its name: the old memo file goes back under the
    // memo name, over the new one if that got there, and over nothing else.
    bool memoExists = false;
    const int newMemoInPlace = Holds(memo, journal.newMemo, &memoExists);
    const int backupKept = Holds(backup, journal.oldMemo);
    if (newMemoInPlace < 0 || backupKept < 0) return Settled::kFailed;
    if (backupKept == 1) {
      if (memoExists && newMemoInPlace == 0) return Settled::kForeign;
      if (FileRename(backup.c_str(), memo.c_str()) != 0) return Settled::kFailed;
    } else if (newMemoInPlace == 1) {
      return Settled::kForeign;  // the new memo file beside the old table, the old one gone
    }
  }
  // The new table in place (or the table replaced since): the work files and
  // the old memo file go.  The new table's name is deleted last of the work
  // files only for tidiness: identities, not names, decide above.
  if (!DeleteIfHolds(backup, journal.oldMemo) || !DeleteIfHolds(newMemo, journal.newMemo) ||
      !DeleteIfHolds(newTable, journal.newTable)) {
    return Settled::kFailed;
  }
  // What was restored and deleted reaches the disk before the journal goes.
  if (FileSyncPath(directory.empty() ? "." : directory.c_str()) != 0) return Settled::kFailed;
  if (FileDelete(PackJournalName(tablePath).c_str()) != 0 && FileLastResult() != kOsFileNotFound) {
    return Settled::kFailed;
  }
  return Settled::kDone;
}

}  // namespace tblkit
