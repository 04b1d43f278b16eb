#include "check/fault_log.h"

#include <cstdio>

#include "base/text_codec.h"

namespace tool {
namespace {

constexpr int64_t kShownFaults = 200;

}  // namespace

FaultLog::~FaultLog() {
  if (count_ > kShownFaults) {
    std::printf("%s: ... and %lld more faults\n", file_.c_str(),
                static_cast<long long>(count_ - kShownFaults));
  }
}

void FaultLog::Note(const std::string& what) {
  if (++notes_ <= kShownFaults) {
    std::printf("%s: note: %s\n", file_.c_str(), EscapeInvalidUtf8(what).c_str());
  }
}

void FaultLog::Add(const std::string& what) {
  if (++count_ <= kShownFaults)
    std::printf("%s: %s\n", file_.c_str(), EscapeInvalidUtf8(what).c_str());
}

}  // namespace tool
