// What opening a table asks of packing: a pack that copies memo texts
// renames two files, and a kill between the renames leaves a journal beside
// the table (maint/pack_journal.h); the open settles it before it reads the
// table, so that no open ever reads a table beside another table's memo
// file.  Defined in maint/pack_recovery.cc.
#ifndef TBLKIT_TABLE_INTERRUPTED_PACK_H
#define TBLKIT_TABLE_INTERRUPTED_PACK_H

#include <cstdint>

namespace tblkit {

// For the table just opened by the name `fileName` (its open, held
// meanwhile, keeps any new pack of it from starting):
// 0 when no journal is beside it (one failed lookup) or the journal was
// settled (the table is then as it was before the pack or as packed);
// otherwise the open's status: with *packRunning set, the status of an open
// that another open denies (a pack is still running, or another open is
// settling the journal); DBF_ERR_READ_FAILED
// when the journal is not one or describes files no pack leaves (nothing is
// changed; the journal stays until removed by hand); the status of the
// failed open, lock, rename or deletion (the journal stays, and the next
// open settles it).
int16_t FinishInterruptedPack(const char* fileName, bool* packRunning);

}  // namespace tblkit

#endif  // TBLKIT_TABLE_INTERRUPTED_PACK_H
