// Settling, at an open, the journal a pack left: interrupted_pack.h.
#include <string>
#include <vector>

#include "maint/pack_journal.h"
#include "os/os_error.h"
#include "os/os_file.h"
#include "table/interrupted_pack.h"
#include "table/status_map.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

class HeldFile {
 public:
  explicit HeldFile(uint32_t handle) : handle_(handle) {}
  // The lock goes with the descriptor whatever the close reports.
  ~HeldFile() { OsClose(handle_); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  uint32_t get() const { return handle_; }

 private:
  uint32_t handle_;
};

}  // namespace

int16_t FinishInterruptedPack(const char* fileName, bool* packRunning) {
  // The pack keeps its journal beside the file the name leads to, links
  // resolved, under that file's name.  Only a link as the last component
  // leads to another directory or name: links among the directories lead
  // to the same directory.
  const std::string table =
      FileIsSymbolicLink(fileName) ? FileResolvedPath(fileName) : std::string(fileName);
  const std::string name = PackJournalName(table);
  uint32_t handle = 0;
  if (uint32_t r = OsOpen(name.c_str(), kOpenIfExists, kModeSharedWrite, &handle); r != kOsOk) {
    return r == kOsFileNotFound || r == kOsPathNotFound ? 0 : StatusForTableOpen(r);
  }
  HeldFile journalFile(handle);
  if (uint32_t r = OsLock(handle, kPackJournalLockByte, 1, 0); r != kOsOk) {
    if (r != kOsLockViolation) return StatusForTableOpen(r);
    *packRunning = true;
    return StatusForTableOpen(kOsSharingViolation);
  }
  // One byte more than a journal holds tells a longer file from a journal.
  std::vector<unsigned char> bytes(kPackJournalSize + 1);
  uint32_t count = 0;
  bool positioned = false;
  if (uint32_t r = OsReadAtMost(handle, 0, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                &count, &positioned);
      r != kOsOk) {
    return StatusForTableOpen(r);
  }
  PackJournal journal;
  if (!DecodePackJournal(bytes.data(), count, table, &journal)) return DBF_ERR_READ_FAILED;
  switch (SettlePack(journal, table)) {
    case Settled::kDone:
      return 0;
    case Settled::kForeign:
      return DBF_ERR_READ_FAILED;
    case Settled::kFailed:
      break;
  }
  return StatusForTableOpen(FileLastResult());
}

}  // namespace tblkit
