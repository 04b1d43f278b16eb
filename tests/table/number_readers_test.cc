// Numbers FldReplace stores read back in the two most used independent
// readers of these files, python3-dbf and dbfread, for every width from 1 to
// 20 and every decimal count from 0 to 15.  The readers' script decides on
// its own, from Python's correctly rounded "%.*f", which values fit each
// field, with how many decimals, and what they read as, so the rounding and
// the refusals are checked against an independent formatter too.  Skips a
// reader that is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::FieldSpec;
using testing_support::TempDir;

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kMaxWidth = 20;
constexpr int kMaxDecimals = 15;
constexpr uint32_t kSeed = 16;

bool PythonHas(const char* module) {
  const std::string probe = std::string(kPython) + " -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// argv: reader (dbf or dbfread), expectations file, then the tables.  Each
// expectation line: table index, record (0-based), field name, width,
// decimals, the value as a hexadecimal float, 1 when FldReplace stored it.
// Prints one line per disagreement, then "checked N stored M".
constexpr const char* kReader = R"(import sys, math, warnings
warnings.simplefilter('ignore')
reader, expect_file, tables = sys.argv[1], sys.argv[2], sys.argv[3:]

def field_text(v, w, d):
    # What a field of width w and d decimals holds for v, or None: the most
    # decimals, up to d (and 15), that fit beside the integer part and sign.
    if not math.isfinite(v):
        return None
    for e in range(min(d, 15, w - 1) if d > 0 else 0, -1, -1):
        s = '%.*f' % (e, v)
        sign = '-' if s.startswith('-') else ''
        mag = s[len(sign):]
        if e > 0 and mag.startswith('0.') and len(sign) + len(mag) > w:
            mag = mag[1:]  # no room for the zero before the point
        s = sign + mag
        if len(s) <= w:
            return s
    return None

rows = []
if reader == 'dbf':
    import dbf
    for name in tables:
        t = dbf.Table(name)
        t.open(dbf.READ_ONLY)
        names = t.field_names
        rows.append([dict((n, r[n]) for n in names) for r in t])
        t.close()
else:
    import dbfread
    for name in tables:
        rows.append([dict((k.lower(), v) for k, v in r.items())
                     for r in dbfread.DBF(name, lowernames=False)])

checked = stored = 0
for line in open(expect_file):
    t, r, name, w, d, hexvalue, ok = line.split()
    w, d, ok = int(w), int(d), ok == '1'
    v = float.fromhex(hexvalue)
    got = rows[int(t)][int(r)][name.lower()]
    want = field_text(v, w, d)
    checked += 1
    if (want is not None) != ok:
        print('fit', name, repr(v), 'library stored' if ok else 'library refused', 'expected', want)
    elif want is None:
        if got is not None:
            print('refused but read', name, repr(v), repr(got))
    else:
        stored += 1
        if got is None or float(got) != float(want) or (d == 0 and not isinstance(got, int)):
            print('read', name, repr(v), 'as', repr(got), 'expected', want)
print('checked', checked, 'stored', stored)
)";

struct Field {
  std::string name;
  int width;
  int decimals;
};

// The values stored into every field, and those that depend on the field:
// around the largest magnitude that fits and around the last decimal.
std::vector<double> CommonValues() {
  std::vector<double> values = {
      0.0,
      -0.0,
      1.0,
      -1.0,
      0.5,
      -0.5,
      2.5,
      3.5,
      0.125,
      -0.125,
      0.005,
      -0.005,
      1.0 / 3,
      -2.0 / 3,
      123.456,
      -123.456,
      9.995,
      99.995,
      1e15,
      -1e15,
      1e19,
      1e20,
      123456789012345678.0,
      5e-324,
      1e300,
      -1e300,
      1234567.891,
      9007199254740993.0,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
  };
  std::mt19937_64 random(kSeed);
  for (int i = 0; i < 60; ++i) {
    double magnitude = std::pow(10.0, static_cast<double>(random() % 28) - 8);
    double value = static_cast<double>(random() % 2000001) / 1000000.0 * magnitude;
    if (i % 4 == 0) value = std::ldexp(std::round(value * 256), -8);  // exact binary ties
    values.push_back(random() % 2 ? -value : value);
  }
  return values;
}

std::vector<double> BoundaryValues(int width, int decimals) {
  const int d = std::min({decimals, kMaxDecimals, width - 1});
  const int ip = decimals > 0 ? width - d - 1 : width;
  const double top = std::pow(10.0, ip);
  const double unit = std::pow(10.0, -d);
  return {top - unit, top - unit / 2, top, -(top / 10 - unit), -(top / 10), unit / 2, -unit / 2};
}

// Writes one table of `fields`, one record per value; returns the
// expectation lines of table `t`.
std::string WriteTable(const std::string& path, int t, const std::vector<Field>& fields,
                       int* refused) {
  std::vector<FieldSpec> specs;
  for (const Field& f : fields) specs.push_back({f.name, 'N', f.width, f.decimals});
  const std::vector<DbfFieldDesc> list = testing_support::FieldList(specs);
  int16_t status = 0;
  DbfTable* table =
      DbfCreate(path.c_str(), static_cast<int16_t>(list.size()), list.data(), &status);
  EXPECT_NE(table, nullptr) << status;
  if (table == nullptr) return "";
  const std::vector<double> common = CommonValues();
  const size_t records = common.size() + BoundaryValues(1, 0).size();
  std::string lines;
  for (size_t r = 0; r < records; ++r) {
    std::memset(table->recordBuffer, ' ', static_cast<size_t>(table->recordLength));
    for (size_t f = 0; f < fields.size(); ++f) {
      const Field& field = fields[f];
      const double value = r < common.size()
                               ? common[r]
                               : BoundaryValues(field.width, field.decimals)[r - common.size()];
      const int16_t result = FldReplace(table, static_cast<int16_t>(f), &value);
      EXPECT_TRUE(result == 0 || result == CVT_ERR_OVERFLOW) << result;
      const std::string stored(FldPtr(table, static_cast<int16_t>(f)),
                               static_cast<size_t>(field.width));
      if (result == 0) {
        // The field's decimals or fewer, as CvtDoubleToAscii writes them.
        bool formatted = false;
        for (int d = field.decimals; d >= 0 && !formatted; --d) {
          char expected[kMaxWidth + 1];
          formatted = CvtDoubleToAscii(value, static_cast<int16_t>(field.width),
                                       static_cast<int16_t>(d), expected) == 0 &&
                      stored == expected;
        }
        EXPECT_TRUE(formatted) << field.name << " " << value << " stored as " << stored;
      } else {
        ++*refused;
        EXPECT_EQ(stored, std::string(static_cast<size_t>(field.width), ' '))
            << field.name << " " << value;
      }
      char line[128];
      std::snprintf(line, sizeof line, "%d %zu %s %d %d %a %d\n", t, r, field.name.c_str(),
                    field.width, field.decimals, value, result == 0 ? 1 : 0);
      lines += line;
    }
    EXPECT_EQ(DbfWriteRec(table, 0), 0);
  }
  EXPECT_EQ(DbfClose(table), 0);
  return lines;
}

class NumberReadersTest : public ::testing::Test {
 protected:
  // Every width 1-20 with every decimal count 0-15: decimals 0-7 in one
  // table, 8-15 in the other (python3-dbf takes at most 255 fields).
  void SetUp() override {
    std::string expectations;
    for (int t = 0; t < 2; ++t) {
      std::vector<Field> fields;
      for (int width = 1; width <= kMaxWidth; ++width) {
        for (int decimals = t * 8; decimals < t * 8 + 8; ++decimals) {
          char name[32];  // room for any int, so optimized builds see no truncation
          std::snprintf(name, sizeof name, "W%02dD%02d", width, decimals);
          fields.push_back({name, width, decimals});
        }
      }
      tables_.push_back(dir_.File("NUMBERS" + std::to_string(t) + ".DBF"));
      expectations += WriteTable(tables_.back(), t, fields, &refused_);
    }
    expectFile_ = dir_.File("expect.txt");
    std::ofstream(expectFile_) << expectations;
    script_ = dir_.File("reader.py");
    std::ofstream(script_) << kReader;
  }

  void ExpectReaderAgrees(const char* module) {
    if (!PythonHas(module)) GTEST_SKIP() << kPython << " cannot import " << module;
    std::string command = std::string(kPython) + " " + script_ + " " + module + " " + expectFile_;
    for (const std::string& table : tables_) command += " " + table;
    const std::string output = testing_support::CommandOutput(command);
    unsigned checked = 0, stored = 0;
    ASSERT_EQ(std::sscanf(output.c_str(), "checked %u stored %u", &checked, &stored), 2) << output;
    EXPECT_EQ(checked, 320u * (CommonValues().size() + 7));
    EXPECT_EQ(checked - stored, static_cast<unsigned>(refused_));
    EXPECT_GT(stored, checked / 3);
    EXPECT_GT(refused_, 0);
  }

  TempDir dir_;
  std::vector<std::string> tables_;
  std::string expectFile_;
  std::string script_;
  int refused_ = 0;
};

TEST_F(NumberReadersTest, PythonDbfReadsEveryStoredNumber) { ExpectReaderAgrees("dbf"); }

TEST_F(NumberReadersTest, DbfreadReadsEveryStoredNumber) { ExpectReaderAgrees("dbfread"); }

}  // namespace
