#include "table/registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace tblkit {
namespace {

constexpr size_t kMaxLookupName = 8;
// Positions and the count are 16-bit: a table beyond this many could not be
// named by a position, and key expressions would reach the wrong table.
constexpr size_t kMaxTables = 32767;

struct DbfRegEntry {
  std::string name;
  DbfTable* table;
  uint64_t identity;
};

// The identity of the next registration.  64 bits: opening a table every
// nanosecond, it would not wrap in five centuries.
uint64_t g_nextIdentity = 1;

// Never destroyed: a client may close its tables from an exit handler
// registered before its first open, which runs after the destructors of
// statics constructed later.
std::vector<DbfRegEntry>& Registry() {
  static auto* entries = new std::vector<DbfRegEntry>;
  return *entries;
}

bool SameNameIgnoringCase(const std::string& stored, const char* wanted, size_t length) {
  if (stored.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(stored[i])) !=
        std::tolower(static_cast<unsigned char>(wanted[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string DbfBaseName(const char* path) {
  const char* start = path;
  if (std::isalpha(static_cast<unsigned char>(start[0])) && start[1] == ':') start += 2;
  for (const char* p = start; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') start = p + 1;
  }
  const char* dot = std::strrchr(start, '.');
  std::string name = dot != nullptr ? std::string(start, dot) : std::string(start);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool DbfRegister(DbfTable* table, const char* fileName) {
  if (Registry().size() >= kMaxTables) return false;
  try {
    Registry().push_back(DbfRegEntry{DbfBaseName(fileName), table, g_nextIdentity});
    ++g_nextIdentity;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void DbfUnregister(const DbfTable* table) {
  // A table is registered once; tables mostly close from the last opened
  // back (DbfCloseAll), so the search starts at the end.
  auto& entries = Registry();
  auto it = std::find_if(entries.rbegin(), entries.rend(),
                         [table](const DbfRegEntry& e) { return e.table == table; });
  if (it != entries.rend()) entries.erase(std::next(it).base());
}

int16_t DbfRegistryPos(const DbfTable* table) {
  if (table == nullptr) return -1;
  const auto& entries = Registry();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].table == table) return static_cast<int16_t>(i);
  }
  return -1;
}

uint64_t DbfRegistryIdentity(const DbfTable* table) {
  const int16_t position = DbfRegistryPos(table);
  return position < 0 ? 0 : Registry()[static_cast<size_t>(position)].identity;
}

bool DbfRegistryHolds(const DbfTable* table, uint64_t identity, int16_t hint) {
  const auto& entries = Registry();
  if (hint >= 0 && static_cast<size_t>(hint) < entries.size() && entries[hint].table == table) {
    return entries[hint].identity == identity;
  }
  return identity != 0 && DbfRegistryIdentity(table) == identity;
}

DbfTable* DbfRegistryTable(int16_t position) {
  const auto& entries = Registry();
  if (position < 0 || static_cast<size_t>(position) >= entries.size()) return nullptr;
  return entries[position].table;
}

int16_t DbfRegistryCount() { return static_cast<int16_t>(Registry().size()); }

}  // namespace tblkit

// Finds an open table by base name, ignoring case; the earliest opened wins.
extern "C" DbfTable* DbfHandle(const char* baseName) {
  if (baseName == nullptr) return nullptr;
  size_t length = std::strlen(baseName);
  if (length == 0 || length > tblkit::kMaxLookupName) return nullptr;
  for (const auto& entry : tblkit::Registry()) {
    if (tblkit::SameNameIgnoringCase(entry.name, baseName, length)) return entry.table;
  }
  return nullptr;
}
