// The end of a pack: the new table, complete and synced, takes the place of
// the old one (pack_swap.cc says in what order, and what a kill leaves).
#ifndef TBLKIT_MAINT_PACK_SWAP_H
#define TBLKIT_MAINT_PACK_SWAP_H

#include <cstdint>
#include <string>

#include "maint/pack_work.h"

namespace tblkit {

// The new table keeps the old memo file (no memo fields, or memo texts not
// copied): 0, or DBF_ERR_FAILED with the table as it was.
int16_t ReplaceTableOnly(PackWork& work, const std::string& target);

// The new table and its new memo file replace the table and its memo file,
// under a journal: 0 once the new table is in place (also when tidying up
// after it fails: the next open finishes that), or DBF_ERR_FAILED with the
// table and its memo file as they were, or left for the next open to put
// back as they were.
int16_t ReplaceWithMemo(PackWork& work, const std::string& target, const std::string& memoName);

}  // namespace tblkit

#endif  // TBLKIT_MAINT_PACK_SWAP_H
