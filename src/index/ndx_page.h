// Page access of an open index file, and the navigation path of NdxIndex.
//
// There is no page cache: every caller reads the pages it looks at into a
// 512-byte buffer of its own.
//
// Path invariants (NdxIndex.path): element 0 holds the capacity in elements,
// element 0 included; elements 1 and up hold page numbers, 0 meaning empty,
// and no nonzero element follows an empty one.  pathDepth is the element
// recorded last.  A new path has capacity 8.
#ifndef TBLKIT_INDEX_NDX_PAGE_H
#define TBLKIT_INDEX_NDX_PAGE_H

#include <cstdint>

#include "tblkit32.h"

namespace tblkit {

constexpr int32_t kNdxPathInitialCapacity = 8;

// Reads page `page` (512 bytes at page * 512): true only when all 512 bytes
// were read.  A negative page number fails.
bool NdxReadPage(int16_t file, int32_t page, unsigned char* buffer);
// Writes 512 bytes as page `page`: true only when all were written.
bool NdxWritePage(int16_t file, int32_t page, const unsigned char* buffer);

// A new path of capacity 8, all page elements 0 (malloc'd; the NdxIndex owns
// it and frees it with free()).  Null when memory is short.
int32_t* NdxNewPath();

// Records `page` one level below the pages already recorded: if the path
// holds it at element s, pathDepth becomes s and the elements after s are
// cleared; otherwise it goes into the first empty element, the path growing
// by two elements when none is empty.  When the path cannot grow (memory),
// it is left as it was.
void NdxPathRecord(NdxIndex* index, int32_t page);

// Starts a descent from `root`: the path holds the root alone (element 1,
// pathDepth 1) and every later element is cleared.
void NdxPathRestart(NdxIndex* index, int32_t root);

// Cuts the path back to end at element `depth` (1 or more, within the
// capacity): pathDepth becomes depth and every later element is cleared.
void NdxPathCut(NdxIndex* index, uint16_t depth);

// True when elements 1 to pathDepth hold `page`.
bool NdxPathHolds(const NdxIndex* index, int32_t page);

}  // namespace tblkit

#endif  // TBLKIT_INDEX_NDX_PAGE_H
