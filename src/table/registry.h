// The process-wide open-table registry: every open table in opening order,
// with its upper-cased base name and its identity.  A table's position (0-based) is how key
// expressions name their table; positions move forward when an earlier
// table closes.  Not guarded against concurrent threads.
#ifndef TBLKIT_TABLE_REGISTRY_H
#define TBLKIT_TABLE_REGISTRY_H

#include <cstdint>
#include <string>

#include "tblkit32.h"

namespace tblkit {

// The base name of a path: after an optional drive prefix ("C:"), after the
// last '\' or '/', before the last '.' that follows; upper-cased by the
// current locale.  The whole name is kept, however long.
std::string DbfBaseName(const char* path);

// Appends an entry for the table; the last step of a successful open.
// Returns false when memory for the entry cannot be had, or when 32,767
// tables are registered already (positions are 16-bit).
bool DbfRegister(DbfTable* table, const char* fileName);
// Removes the table's entry; the others keep their order.
void DbfUnregister(const DbfTable* table);
// The identity the table's open was given when it was registered: a number
// never given to another open in this process, so a table opened later at
// the address of a closed one is told apart from it.  0 when the pointer is
// null or not registered.
uint64_t DbfRegistryIdentity(const DbfTable* table);
// True when `table` is registered under `identity`; position `hint` is
// tried first.
bool DbfRegistryHolds(const DbfTable* table, uint64_t identity, int16_t hint);
// The table's position, or -1 when the pointer is null or not registered.
int16_t DbfRegistryPos(const DbfTable* table);
// The table at a position, or null.
DbfTable* DbfRegistryTable(int16_t position);
// The number of registered tables.
int16_t DbfRegistryCount();

}  // namespace tblkit

#endif  // TBLKIT_TABLE_REGISTRY_H
