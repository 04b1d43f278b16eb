/*
 * Keeps copies of file pages in one map per handle, so a repeated read can be answered from
 * memory. PageCacheOpened must run first for a handle; until then, or when others may write the
 * file, Find gives null and lookups miss while stores do nothing. The caller does the file I/O
 * itself and reports it here afterwards through the store, forget and wrote calls. The maps and
 * the version counter are shared without a lock, so calls must not overlap between threads.
 */
#include "os/page_cache.h"

#include <array>
#include <cstring>
#include <new>
#include <unordered_map>

namespace tblkit {
namespace {

// Pages kept per handle at most (32 MiB of pages, the index of some 10^6
// records); past that the handle starts over.
constexpr size_t kMaxPages = 65536;

using Page = std::array<unsigned char, kCachedPageSize>;

// One counter serves all handles and only grows, so a handle number opened again never repeats an
// earlier version. It is raised before use, which leaves 0 to mean uncached.
uint64_t g_lastVersion = 0;

struct HandleCache {
  bool alone = false;
  uint64_t version = 0;
  std::unordered_map<int64_t, Page> pages;  // by page number
};

std::unordered_map<int16_t, HandleCache>& Caches() {
  static std::unordered_map<int16_t, HandleCache> caches;
  return caches;
}

HandleCache* Find(int16_t handle) {
  auto it = Caches().find(handle);
  return it == Caches().end() || !it->second.alone ? nullptr : &it->second;
}

// Exactly one aligned page qualifies: offset 1024 with length 512 does, offset 1000 or length 1024
// does not.
bool WholePage(int64_t offset, uint32_t length) {
  return offset >= 0 && length == kCachedPageSize && offset % kCachedPageSize == 0;
}

}  // namespace

void PageCacheOpened(int16_t handle, bool alone) {
  try {
    HandleCache& cache = Caches()[handle];
    cache.pages.clear();
    cache.alone = alone;
    cache.version = ++g_lastVersion;
  } catch (const std::bad_alloc&) {
    // Nothing is kept for the handle: it reads from the file.
    Caches().erase(handle);
  }
}

void PageCacheClosed(int16_t handle) { Caches().erase(handle); }

bool PageCacheAlone(int16_t handle) { return Find(handle) != nullptr; }

bool PageCacheRead(int16_t handle, int64_t offset, void* buffer, uint32_t length) {
  if (!WholePage(offset, length)) return false;
  HandleCache* cache = Find(handle);
  if (cache == nullptr) return false;
  auto it = cache->pages.find(offset / kCachedPageSize);
  if (it == cache->pages.end()) return false;
  std::memcpy(buffer, it->second.data(), kCachedPageSize);
  return true;
}

void PageCacheStore(int16_t handle, int64_t offset, const void* buffer, uint32_t length) {
  HandleCache* cache = Find(handle);
  if (cache == nullptr) return;
  // A longer write is not split into pages: 1024 bytes at offset 0 make pages 0 and 1 forgotten,
  // and later reads fetch them from the file.
  if (!WholePage(offset, length)) {
    PageCacheForget(handle, offset, length);
    return;
  }
  try {
    // The limit is tested before the page is looked up, so at 65536 pages even replacing a kept
    // one empties the map first.
    if (cache->pages.size() >= kMaxPages) cache->pages.clear();
    std::memcpy(cache->pages[offset / kCachedPageSize].data(), buffer, kCachedPageSize);
  } catch (const std::bad_alloc&) {
    cache->pages.erase(offset / kCachedPageSize);
  }
}

void PageCacheStoreRead(int16_t handle, int64_t offset, const void* buffer, uint32_t length) {
  if (WholePage(offset, length)) PageCacheStore(handle, offset, buffer, length);
}

void PageCacheForget(int16_t handle, int64_t offset, uint32_t length) {
  HandleCache* cache = Find(handle);
  if (cache == nullptr || cache->pages.empty()) return;
  // A negative offset names no page, so every page of the handle is dropped.
  if (offset < 0) {
    cache->pages.clear();
    return;
  }
  const int64_t first = offset / kCachedPageSize;
  // The page of the last byte touched: offset 500 with length 20 ends at byte 519, so pages 0 and
  // 1 go. Length 0 is taken as one byte and drops the page at the offset.
  const int64_t last = (offset + (length == 0 ? 1 : length) - 1) / kCachedPageSize;
  for (int64_t p = first; p <= last; ++p) cache->pages.erase(p);
}

void PageCacheForgetAll(int16_t handle) {
  HandleCache* cache = Find(handle);
  if (cache != nullptr) cache->pages.clear();
}

uint64_t PageCacheVersion(int16_t handle) {
  HandleCache* cache = Find(handle);
  return cache == nullptr ? 0 : cache->version;
}

// Only the version changes here; the pages are kept current by the separate store and forget
// calls.
void PageCacheWrote(int16_t handle) {
  HandleCache* cache = Find(handle);
  if (cache != nullptr) cache->version = ++g_lastVersion;
}

}  // namespace tblkit
