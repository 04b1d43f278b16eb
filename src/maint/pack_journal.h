// The pack's journal: a small file beside the table that names what a pack
// copying memo texts is about to swap, so that whoever comes next can finish
// or undo the swap of a pack that died between its renames.
//
// Names, for a table whose resolved path is T (all in T's directory):
//   T "-pack"        the journal, under this name only complete and synced
//   T "-pack-new"    the journal while it is written (renamed to T "-pack")
//   T "-pack-memo"   the old memo file, from the swap's first rename until
//                    the swap is settled
//   $$n.DBF $$n.DBT  the new table and its memo file (the pack's work names)
//
// Layout (416 bytes; integers little-endian):
//   offset size
//        0    8  "TKPACKJ1"
//        8    2  n of the work names $$n.DBF / $$n.DBT, 1..65535
//       10    2  length L of the memo file's name, 1..255
//       12   36  identity of the old table             (each identity:
//       48   36  identity of the new table ($$n.DBF)     device 8, inode 8,
//       84   36  identity of the old memo file           length 8, seconds 8,
//      120   36  identity of the new memo file ($$n.DBT) nanoseconds 4 of the
//                                                         last write)
//      156  256  the memo file's name in T's directory, L bytes, then zeros
//      412    4  CRC-32 (IEEE) of bytes 0-411
// The journal is outside input like every file: it is taken only when its
// length, tag and checksum hold, the memo file's name is T's own memo name
// (case aside, no directory), and the work names are built from n, never
// read as text.  Identities, not names, say which file is which: a work
// name freed by one pack may be claimed by the next pack of another table
// in the directory.
//
// The pack holds an exclusive lock of byte 0 of the journal from before it
// is written until after it is deleted: a journal whose lock can be had
// belongs to a pack that is no longer running.
#ifndef TBLKIT_MAINT_PACK_JOURNAL_H
#define TBLKIT_MAINT_PACK_JOURNAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/c_file.h"

namespace tblkit {

constexpr size_t kPackJournalSize = 416;
constexpr int64_t kPackJournalLockByte = 0;

struct PackJournal {
  uint16_t workNumber = 0;
  FileIdentity oldTable, newTable, oldMemo, newMemo;
  std::string memoName;  // the memo file's name in the table's directory
};

std::string PackJournalName(const std::string& tablePath);
std::string PackJournalWorkName(const std::string& tablePath);
std::string PackBackupMemoName(const std::string& tablePath);

// True when `memoName` is a name the journal can carry for the table: in
// the table's directory and the table's own memo name, case aside.
bool PackJournalTakesMemoName(const std::string& tablePath, const std::string& memoName);

std::vector<unsigned char> EncodePackJournal(const PackJournal& journal);
// False when the bytes are not a journal of the table at `tablePath`.
bool DecodePackJournal(const unsigned char* bytes, size_t length, const std::string& tablePath,
                       PackJournal* journal);

enum class Settled {
  kDone,     // the table is as it was or as packed, each record beside its
             // own memo texts; work files and the journal are gone
  kFailed,   // a rename, deletion or sync failed: the journal stays, and
             // FileLastResult() tells why
  kForeign,  // the files are in a state no pack leaves: nothing was changed
};

// Completes the swap the journal describes when the table's name holds the
// new table (the old memo file goes), or undoes it when it holds the old
// table (the old memo file goes back, the new files go), and then deletes
// the journal.  When the table's name holds neither (the table was replaced
// since), only the pack's own files are deleted.  Every step can be
// repeated: a settling that dies is settled again from where it stopped.
// The caller holds the journal's lock.
Settled SettlePack(const PackJournal& journal, const std::string& tablePath);

}  // namespace tblkit

#endif  // TBLKIT_MAINT_PACK_JOURNAL_H
