#include "values/column_names.h"

#include <cctype>
#include <cstdio>
#include <set>

namespace tool {
namespace {

std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

ColumnNames UniqueColumnNames(const std::vector<std::string>& given) {
  ColumnNames columns;
  // A rename must not take a name a later column has as its own.
  std::set<std::string> taken;
  for (const std::string& name : given) taken.insert(Folded(name));
  std::set<std::string> used;
  for (const std::string& name : given) {
    std::string unique = name;
    if (used.count(Folded(name)) != 0) {
      for (int n = 2;; ++n) {
        unique = name + "_" + std::to_string(n);
        if (used.count(Folded(unique)) == 0 && taken.count(Folded(unique)) == 0) break;
      }
      columns.renamed.push_back("the name " + name +
                                " repeats: the field that repeats it is named " + unique + " here");
    }
    used.insert(Folded(unique));
    columns.names.push_back(unique);
  }
  return columns;
}

void TellRenames(const std::string& file, const ColumnNames& columns) {
  for (const std::string& rename : columns.renamed) {
    std::fprintf(stderr, "tblkit: %s: %s\n", file.c_str(), rename.c_str());
  }
}

}  // namespace tool
