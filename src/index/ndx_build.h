// Building an index file from every record of a table (NdxBuild), used by
// NdxCreate and NdxReindex.
//
// The build reads the records once, sequentially, in large blocks, making
// each the table's current record and computing its key (NdxComputeKey,
// dates as day numbers).  Entries are sorted in memory in runs of up to the
// build's memory budget; only a table with more entries than that spills
// sorted runs to a work file and merges them.  Either way the entries reach
// the page writers in the order of ndx_work.h, so the file is the same as
// that of a build sorting 65504-byte chunks: written as a chain
// (NdxWriteChain) when the records fit one chunk, as a balanced tree
// (NdxWriteTree) beyond.
#ifndef TBLKIT_INDEX_NDX_BUILD_H
#define TBLKIT_INDEX_NDX_BUILD_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

// Builds the index over `table` into `file` (open read-write, its contents
// replaced from offset 0).  Takes the whole-table lock (DbfLock(table, 0))
// and keeps it; -1, with nothing changed, when it cannot be had.  A rebuild
// in place (`emptied` given) also holds the index file's maintenance byte
// exclusively from before it empties the file to the end; -112, with the
// file as it was, when that cannot be had.  The header's key type follows the
// first record whose key evaluates: 0 for a character value, 1 for a
// numeric or date value when keyLength is 8; `fallbackKeyType` when no
// record's key evaluates.  On success *written receives the header written.
// With `emptied` given, the file's old contents are removed only once every
// record has been read and its key sorted (so a table that cannot be read
// leaves the old index whole): a provisional header naming no root is
// written over the old one and the file cut to it, so that a build failing
// from there on leaves a file NdxOpen still takes; *emptied tells whether
// the old header was written over.
// Returns 0; -112 when a page or the header cannot be written; -118 when
// the work file cannot be created, written or read; -1 when a record cannot
// be read from the table file; -50 when memory is short.  The work file is
// closed and removed whatever the outcome; the index file stays open.
int16_t NdxBuild(DbfTable* table, int16_t file, uint16_t keyLength, const KeyProgram* program,
                 const char* expression, uint16_t fallbackKeyType, NdxHeader* written,
                 bool* emptied = nullptr);

// Entries sorted in memory per run; 0 restores the default.  For tests of
// the spilling path.
void NdxSetBuildRunEntriesForTesting(uint32_t entries);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_BUILD_H
