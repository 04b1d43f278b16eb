// Tables this library creates, with memo texts, read back identically in an
// independent reader: Debian's python3-dbf.  Skips where that package is
// not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::TempDir;

// Builds a table of five records through the public calls, runs a small Python script on it, and
// compares the script's output with lines assembled from the same row data. The script prints one
// JSON list per record, so field values, the deleted mark and memo texts are checked in a single
// string comparison. The table is closed before the reader runs, and the test skips itself when
// the Python module cannot be imported.
constexpr const char* kPython = "/usr/bin/python3";

// Tries the import in a child interpreter and goes by the exit status: a missing interpreter and a
// missing module both give a nonzero one. The probe's output is thrown away to keep the test log
// readable.
bool PythonDbfAvailable() {
  const std::string probe = std::string(kPython) + " -c 'import dbf' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// One JSON list per record: name, born (ISO or null), balance, active,
// deleted, memo text.
constexpr const char* kReader = R"(import sys, json, warnings
warnings.simplefilter('ignore')
import dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
for r in t:
    born = r['born']
    print(json.dumps([r['name'].rstrip(), born.isoformat() if born else None,
                      float(r['balance']), r['active'], dbf.is_deleted(r), r['notes']]))
t.close()
)";

// Writes the script beside the table and returns what it prints.
std::string RunReader(const TempDir& dir, const std::string& table) {
  const std::string script = dir.File("reader.py");
  // The stream is a temporary that is destroyed at the end of this statement, so the script is
  // flushed and closed before Python opens it.
  std::ofstream(script) << kReader;
  const std::string command = std::string(kPython) + " " + script + " " + table;
  return testing_support::CommandOutput(command);
}

// One record in two forms: the values handed to FldReplace and the text expected in the JSON line.
// balanceText follows Python's way of printing a float, so 0.0 appears as "0.0" and not with the
// field's two decimals. A null bornIso stands for JSON null.
struct Row {
  const char* name;
  const char* born;  // CCYYMMDD, or "" for a blank date
  double balance;
  int16_t active;
  std::string memo;  // "" and no memo when hasMemo is false
  bool hasMemo;
  const char* bornIso;
  const char* balanceText;
};

TEST(PythonDbfTest, CreatedTablesWithMemosReadBackIdentically) {
  if (!PythonDbfAvailable()) {
    GTEST_SKIP() << "python3-dbf is not installed: " << kPython << " cannot import dbf";
  }
  TempDir dir;
  const std::string path = dir.File("CUSTOMER.DBF");
  const std::vector<DbfFieldDesc> fields = testing_support::FieldList(
      {{"NAME", 'C', 20}, {"BORN", 'D', 8}, {"BALANCE", 'N', 10, 2}, {"ACTIVE", 'L', 1}, {"NOTES", 'M', 10}});
  int16_t status = 0;
  DbfTable* table = DbfCreate(path.c_str(), 5, fields.data(), &status);
  ASSERT_NE(table, nullptr) << status;

  std::string longMemo;
  // Gives 910 bytes: ten lines of 22 and thirty of 23. With the terminators this takes two blocks.
  for (int i = 0; i < 40; ++i) longMemo += "line " + std::to_string(i) + " of a long memo ";
  // The rows cover a leap day, negative amounts, a blank date, and both a missing memo (BAKER) and
  // a stored empty one (DAVIS), which the reader shows alike as "".
  const std::vector<Row> rows = {
      {"ADAMS", "19500102", 1234.5, 1, "short memo", true, "1950-01-02", "1234.5"},
      {"BAKER", "20000229", -7.25, 0, "", false, "2000-02-29", "-7.25"},
      {"CLARK", "19991231", 0.0, 1, longMemo, true, "1999-12-31", "0.0"},
      {"DAVIS", "", 99999.99, 0, "", true, nullptr, "99999.99"},
      {"EVANS", "19000101", -0.01, 1, "x", true, "1900-01-01", "-0.01"},
  };
  for (const Row& row : rows) {
    const int32_t n = DbfAppend(table);
    ASSERT_GT(n, 0);
    ASSERT_EQ(FldReplace(table, 0, row.name), 0);
    if (*row.born != '\0') {
      ASSERT_EQ(FldReplace(table, 1, row.born), 0);
    }
    // Numeric and logical fields take a pointer to a double or an int16_t, while character and
    // date fields take the string itself.
    ASSERT_EQ(FldReplace(table, 2, &row.balance), 0);
    ASSERT_EQ(FldReplace(table, 3, &row.active), 0);
    // The record goes to disk before its memo is added; MemoWrite then fills in the memo field.
    ASSERT_EQ(DbfWriteRec(table, n), 0);
    if (row.hasMemo) {
      ASSERT_EQ(MemoWrite(table, 4, n, row.memo.data(), static_cast<int16_t>(row.memo.size())),
                static_cast<int16_t>(row.memo.size()));
    }
  }
  // A rewrite in place and one that moves the text to the end of the file.
  ASSERT_EQ(MemoWrite(table, 4, 1, "SHORT", 5), 5);
  const std::string longer = longMemo + longMemo;
  // 1820 + 2 bytes need four blocks where the old text had two, and the texts of records 4 and 5
  // follow it, so it cannot grow where it is.
  ASSERT_EQ(MemoWrite(table, 4, 3, longer.data(), static_cast<int16_t>(longer.size())),
            static_cast<int16_t>(longer.size()));
  ASSERT_EQ(DbfDelete(table, 2), 0);
  ASSERT_EQ(DbfClose(table), 0);

  // Memo texts after the two rewrites, in record order. None has a quote, backslash or control
  // character, so they can go into the expected JSON without escaping.
  const std::vector<std::string> memos = {"SHORT", "", longer, "", "x"};
  std::string expected;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    expected += std::string("[\"") + r.name + "\", " + (r.bornIso ? "\"" + std::string(r.bornIso) + "\"" : "null") +
                ", " + r.balanceText + ", " + (r.active ? "true" : "false") + ", " + (i == 1 ? "true" : "false") +
                ", \"" + memos[i] + "\"]\n";
  }
  EXPECT_EQ(RunReader(dir, path), expected);
}

}  // namespace
