#include "os/write_refusal.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace tblkit {
namespace {

// One flag per descriptor number.  The vector may grow while another
// descriptor's flag is read: the mutex keeps every read whole.
std::mutex g_mutex;
std::vector<bool> g_refused;

}  // namespace

bool RefuseWrites(int fd) {
  if (fd < 0) return false;
  std::lock_guard<std::mutex> hold(g_mutex);
  const auto at = static_cast<size_t>(fd);
  try {
    if (g_refused.size() <= at) g_refused.resize(at + 1, false);
  } catch (const std::bad_alloc&) {
    return false;
  }
  g_refused[at] = true;
  return true;
}

void ForgetWriteRefusal(int fd) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> hold(g_mutex);
  const auto at = static_cast<size_t>(fd);
  if (at < g_refused.size()) g_refused[at] = false;
}

bool WritesRefused(int fd) {
  if (fd < 0) return false;
  std::lock_guard<std::mutex> hold(g_mutex);
  const auto at = static_cast<size_t>(fd);
  return at < g_refused.size() && g_refused[at];
}

}  // namespace tblkit
