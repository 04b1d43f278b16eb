#include "library/exclusive_open.h"

#include <cstdio>

namespace tool {

std::unique_ptr<Table> OpenExclusiveIfAlone(const std::string& path, const std::string& command) {
  int16_t status = 0;
  DbfTable* exclusive = DbfOpen(path.c_str(), DBF_OPEN_EXCLUSIVE, &status);
  if (exclusive != nullptr) return std::make_unique<Table>(path, exclusive);
  // The library reports another open as an operating-system error, which
  // other causes give too; a shared open that then succeeds tells them apart.
  // Any other refusal (a missing file, a read-only one) the shared open gives
  // again, in its own words.
  auto shared = std::make_unique<Table>(path, DBF_OPEN_SHARED);
  std::fprintf(stderr, "tblkit: %s is open elsewhere: the %s shares it (slower)\n", path.c_str(),
               command.c_str());
  return shared;
}

}  // namespace tool
