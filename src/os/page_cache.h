// Pages of files that no other open can write, kept by the C-level file
// layer (c_file.h) so that reading one again needs no system call.
//
// A handle whose open denies others writing is the file's only writer for
// as long as it lives: its share mode was granted only while no other open
// could write, and no open that could is granted after it (share_mode.h).
// The 512-byte pages it reads at 512-byte boundaries (the pages of an index)
// are kept, and its own writes keep them current: a positioned write
// replaces the pages it covers, any other write and a truncation forget
// them all, and a write that fails forgets what it may have changed.  The
// cache never delays a write: every write still goes to the system at once.
// A handle that others may write keeps nothing.
#ifndef TBLKIT_OS_PAGE_CACHE_H
#define TBLKIT_OS_PAGE_CACHE_H

#include <cstdint>

namespace tblkit {

constexpr uint32_t kCachedPageSize = 512;

// A handle was opened; `alone` when no other open can write its file.
void PageCacheOpened(int16_t handle, bool alone);
// The handle is closed: its pages are forgotten.
void PageCacheClosed(int16_t handle);
// True when no other open can write the handle's file.
bool PageCacheAlone(int16_t handle);

// Copies the page at `offset` into `buffer` when it is kept; `length` must
// be a page at a page boundary.
bool PageCacheRead(int16_t handle, int64_t offset, void* buffer, uint32_t length);
// The file holds `length` bytes of `buffer` at `offset` (read or written
// whole): whole pages among them are kept, pages they only touch forgotten.
void PageCacheStore(int16_t handle, int64_t offset, const void* buffer, uint32_t length);
// The file was read whole at `offset`: a whole page is kept; a read of less
// changes no page, so nothing is forgotten.
void PageCacheStoreRead(int16_t handle, int64_t offset, const void* buffer, uint32_t length);
// The bytes at [offset, offset + length) may have changed in ways not
// known: the pages they touch are forgotten.
void PageCacheForget(int16_t handle, int64_t offset, uint32_t length);
void PageCacheForgetAll(int16_t handle);

// A number that changes whenever the handle writes or truncates its file
// (PageCacheWrote) and that no other open ever had; 0 for a handle others
// may write.
uint64_t PageCacheVersion(int16_t handle);
void PageCacheWrote(int16_t handle);

}  // namespace tblkit

#endif  // TBLKIT_OS_PAGE_CACHE_H
