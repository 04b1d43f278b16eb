// The swap at the end of a pack.
//
// Without a new memo file, one rename of the new table over the table is
// the commit: the table's name holds the old table or the new one, and both
// pair with the memo file, which nothing changed.
//
// With a new memo file two files change names, and two renames cannot
// happen at once; a journal (pack_journal.h) makes the pair of renames
// settle as one.  T is the table, M its memo file, N and NM the new table
// and memo file ($$n.DBF, $$n.DBT), B the old memo file's backup name,
// J the journal, JW its work name.  Steps, and what the next DbfOpen finds
// after a kill at each (an open settles a journal before it reads anything;
// the pack's own open of T denies every other open until the commit, and
// its lock of J every settling):
//
//   step                        on disk after it           next open finds
//   1 create JW anew, lock,     T old, M old, N, NM, JW    no J: T old, M old
//     write, sync
//   2 rename JW -> J, sync dir  T old, M old, N, NM, J     J: T is old, M is
//                                                          not NM: delete N,
//                                                          NM, J -> as it was
//   3 rename M -> B             T old, B old, N, NM, J     T old: B -> M, then
//                                                          as in 2 -> as it was
//   4 rename NM -> M            T old, M new, B old, N, J  T old, M is NM:
//                                                          B -> M -> as it was
//   5 rename N -> T: commit;    T new, M new, B old, J     T is N: delete B
//     sync dir                                             and J -> packed
//   6 delete B                  T new, M new, J            T is N -> packed
//   7 delete J, release lock    T new, M new               packed
//
// "T is old", "T is N", "M is NM", "B holds the old memo file" are told by
// the identities J records (device, inode, length, last write), never by
// names: N's name is free after step 5 and may be claimed by a pack of
// another table in the directory.  A kill before step 2 leaves the build's
// work files ($$n.DBF, $$n.DBT) and JW behind, with T and M as they were;
// the next pack of the table replaces JW.
//
// A failure of step 2, 3, 4 or 5 settles the journal at once, which puts
// everything back; should that fail too, the journal stays and the next open
// settles it.  A failure after step 5 leaves the table packed: the journal
// stays when the backup could not be deleted, and the next open deletes
// both.
#include "maint/pack_swap.h"

#include "maint/pack_journal.h"
#include "os/os_error.h"

namespace tblkit {
namespace {

std::string LeafOf(const std::string& path) {
  const PathParts parts = SplitPath(path);
  return parts.base + parts.extension;
}

std::string DirectoryOf(const std::string& path) {
  const std::string directory = SplitPath(path).directory;
  return directory.empty() ? "." : directory;
}

// Steps 1 and 2: *placed tells whether J holds the journal.
int16_t PlaceJournal(PackWork& work, const PackJournal& journal, const std::string& target,
                     bool* placed) {
  *placed = false;
  // A work name a killed pack left is deleted, never written through: what
  // lies under the name (a link, say) is not trusted.
  const std::string workName = PackJournalWorkName(target);
  if (FileDelete(workName.c_str()) != 0 && FileLastResult() != kOsFileNotFound) {
    return DBF_ERR_FAILED;
  }
  if (OsOpen(workName.c_str(), kCreateNewOnly, kModeSharedWrite, &work.journalHandle_) != kOsOk) {
    return DBF_ERR_FAILED;
  }
  work.journalWorkName_ = workName;
  work.journalOpen_ = true;
  const std::vector<unsigned char> bytes = EncodePackJournal(journal);
  if (OsLock(work.journalHandle_, kPackJournalLockByte, 1, 0) != kOsOk ||
      !OsWriteAt(work.journalHandle_, 0, bytes.data(), static_cast<uint32_t>(bytes.size())) ||
      FileSyncPath(work.journalWorkName_.c_str()) != 0 ||
      FileRename(work.journalWorkName_.c_str(), PackJournalName(target).c_str()) != 0) {
    return DBF_ERR_FAILED;
  }
  work.journalWorkName_.clear();
  *placed = true;
  return FileSyncPath(DirectoryOf(target).c_str()) == 0 ? 0 : DBF_ERR_FAILED;
}

// What the journal records of the files about to be swapped.
bool DescribeSwap(const PackWork& work, const std::string& target, const std::string& memoName,
                  PackJournal* journal) {
  journal->workNumber = static_cast<uint16_t>(work.packedNumber_);
  journal->memoName = LeafOf(memoName);
  return FileIdentify(target.c_str(), &journal->oldTable) == 0 &&
         FileIdentify(work.packedName_.c_str(), &journal->newTable) == 0 &&
         FileIdentify(memoName.c_str(), &journal->oldMemo) == 0 &&
         FileIdentify(work.packedMemoName_.c_str(), &journal->newMemo) == 0;
}

}  // namespace

int16_t ReplaceTableOnly(PackWork& work, const std::string& target) {
  if (!work.packedMemoName_.empty()) {
    if (FileDelete(work.packedMemoName_.c_str()) != 0) return DBF_ERR_FAILED;
    work.packedMemoName_.clear();
  }
  if (FileRename(work.packedName_.c_str(), target.c_str()) != 0) return DBF_ERR_FAILED;
  work.packedName_.clear();
  FileSyncPath(DirectoryOf(target).c_str());  // packed whether or not the sync succeeds
  return 0;
}

int16_t ReplaceWithMemo(PackWork& work, const std::string& target, const std::string& memoName) {
  // The journal names the memo file only in the table's directory under the
  // table's own memo name; a memo file a link places elsewhere is refused.
  const std::string backup = PackBackupMemoName(target);
  PackJournal journal;
  if (!PackJournalTakesMemoName(target, memoName) || work.packedNumber_ == 0 ||
      work.packedNumber_ > 0xFFFF || FileExists(backup.c_str()) ||
      !DescribeSwap(work, target, memoName, &journal)) {
    return DBF_ERR_FAILED;
  }
  bool placed = false;
  int16_t status = PlaceJournal(work, journal, target, &placed);
  if (status == 0 && FileRename(memoName.c_str(), backup.c_str()) == 0 &&
      FileRename(work.packedMemoName_.c_str(), memoName.c_str()) == 0) {
    work.packedMemoName_.clear();
    if (FileRename(work.packedName_.c_str(), target.c_str()) == 0) {
      work.packedName_.clear();
      // Packed; what is left is tidying up, which the next open finishes
      // should any of it fail.
      FileSyncPath(DirectoryOf(target).c_str());
      if (FileDelete(backup.c_str()) == 0) FileDelete(PackJournalName(target).c_str());
      return 0;
    }
  }
  if (placed && SettlePack(journal, target) == Settled::kDone) {
    // The settling deleted the new files.
    work.packedName_.clear();
    work.packedMemoName_.clear();
  }
  return DBF_ERR_FAILED;
}

}  // namespace tblkit
