#include "memo/memo_name.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>

#include "os/c_file.h"

namespace tblkit {
namespace {

// Position of the first ".DBF", case ignored, or npos.
size_t FindDbfExtension(const std::string& path) {
  for (size_t i = 0; i + 4 <= path.size(); ++i) {
    if (path[i] == '.' && std::toupper(static_cast<unsigned char>(path[i + 1])) == 'D' &&
        std::toupper(static_cast<unsigned char>(path[i + 2])) == 'B' &&
        std::toupper(static_cast<unsigned char>(path[i + 3])) == 'F') {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

// Only the file's own name is looked at: a ".DBF" in a directory's name
// (old.dbf.d/people.dbf) would otherwise name a file beside that
// directory, perhaps another table's memo file, which a table would read
// and DbfCreate and DbfPack would replace.
std::string MemoFileName(const std::string& tablePath) {
  const size_t slash = tablePath.rfind('/');
  const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  const size_t found = FindDbfExtension(tablePath.substr(leaf));
  if (found == std::string::npos) return tablePath + ".DBT";
  const size_t at = leaf + found;
  std::string name = tablePath.substr(0, at + 4);
  name[at + 3] = std::islower(static_cast<unsigned char>(name[at + 3])) ? 't' : 'T';
  return name;
}

std::string LocateMemoFile(const std::string& tablePath) {
  std::string wanted = MemoFileName(tablePath);
  if (FileExists(wanted.c_str())) return wanted;
  PathParts parts = SplitPath(wanted);
  std::string leaf = parts.base + parts.extension;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(parts.directory.empty() ? "." : parts.directory.c_str()),
                                         closedir);
  if (!dir) return wanted;
  while (const dirent* entry = readdir(dir.get())) {
    // With several such spellings, the first that readdir delivers wins.
    if (strcasecmp(entry->d_name, leaf.c_str()) == 0) return parts.directory + entry->d_name;
  }
  return wanted;
}

}  // namespace tblkit
