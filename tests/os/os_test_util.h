// Small helpers of the OS-layer tests.
#ifndef TBLKIT_TESTS_OS_OS_TEST_UTIL_H
#define TBLKIT_TESTS_OS_OS_TEST_UTIL_H

#include <chrono>
#include <cstdint>
#include <string>

#include "os/os_error.h"
#include "os/os_file.h"

namespace tblkit {

// An open of the OS layer, closed when it goes out of scope.
class OsHandle {
 public:
  OsHandle(const std::string& path, uint16_t mode, uint16_t flags = kOpenIfExists)
      : result_(OsOpen(path.c_str(), flags, mode, &handle_)) {}
  ~OsHandle() { Close(); }
  OsHandle(const OsHandle&) = delete;
  OsHandle& operator=(const OsHandle&) = delete;

  uint32_t result() const { return result_; }
  bool ok() const { return result_ == kOsOk; }
  uint32_t handle() const { return handle_; }
  // The handle is gone (a refused close released it): never close it.
  void Forget() { closed_ = true; }
  void Close() {
    if (ok() && !closed_) OsClose(handle_);
    closed_ = true;
  }

 private:
  uint32_t handle_ = 0;
  uint32_t result_;
  bool closed_ = false;
};

// Seconds a call took.
template <typename F>
double SecondsOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tblkit

#endif  // TBLKIT_TESTS_OS_OS_TEST_UTIL_H
