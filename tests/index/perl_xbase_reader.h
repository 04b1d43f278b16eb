// An independent reader of a table and its index for tests: Perl XBase
// (Debian's libdbd-xbase-perl) runs perl_xbase_walk.pl, beside this file,
// which walks the index in key order, reads the table through it and
// searches it for each key it is given.
#ifndef TBLKIT_TESTS_INDEX_PERL_XBASE_READER_H
#define TBLKIT_TESTS_INDEX_PERL_XBASE_READER_H

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace ndx_test {

inline bool PerlXBaseAvailable() { return std::system("perl -MXBase -e1 >/dev/null 2>&1") == 0; }

struct ReaderEntry {
  std::string key;  // as the reader prints it
  int32_t record;
  bool operator==(const ReaderEntry& o) const { return key == o.key && record == o.record; }
};

struct ReaderOutput {
  std::vector<ReaderEntry> entries;  // in the index's key order
  std::vector<int32_t> cursor;       // the records reading the table through the index gives
  std::vector<ReaderEntry> finds;    // one a search key; record 0: eof
  std::string unparsed;              // anything else it printed
};

inline ReaderOutput ParseReaderOutput(const std::string& out) {
  ReaderOutput r;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.rfind('\t');
    if (line.rfind("entry ", 0) == 0 && tab != std::string::npos) {
      r.entries.push_back({line.substr(6, tab - 6), std::atoi(line.c_str() + tab + 1)});
    } else if (line.rfind("find ", 0) == 0 && tab != std::string::npos) {
      r.finds.push_back({line.substr(5, tab - 5), std::atoi(line.c_str() + tab + 1)});
    } else if (line.rfind("cursor", 0) == 0) {
      std::istringstream records(line.substr(6));
      for (int32_t n; records >> n;) r.cursor.push_back(n);
    } else {
      r.unparsed += line + "\n";
    }
  }
  return r;
}

// Runs the reader over `dbf` and its index `ndx` (numeric or date keys
// with `numeric`, character keys without) and searches it for each of `keys`.
inline ReaderOutput ReadWithPerlXBase(const std::string& dbf, const std::string& ndx, bool numeric,
                                      const std::vector<std::string>& keys) {
  using testing_support::ShellQuoted;
  const std::string here = __FILE__;
  const std::string script = here.substr(0, here.find_last_of('/') + 1) + "perl_xbase_walk.pl";
  std::string command = "perl " + ShellQuoted(script) + " " + ShellQuoted(dbf) + " " +
                        ShellQuoted(ndx) + (numeric ? " N" : " C");
  for (const std::string& k : keys) command += " " + ShellQuoted(k);
  return ParseReaderOutput(testing_support::CommandOutput(command));
}

}  // namespace ndx_test

#endif  // TBLKIT_TESTS_INDEX_PERL_XBASE_READER_H
