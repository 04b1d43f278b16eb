// Tables as today's tools write them (shapefile attribute tables, dBASE IV
// tables): field names in lower and mixed case and F fields, indexed and
// searched, and what the library writes read back by python3-dbf, dbfread
// and GDAL's ogrinfo (a test skips where its reader is not installed).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "os/os_file.h"
#include "support/command.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::FieldSpec;
using testing_support::TempDir;

constexpr const char* kPython = "/usr/bin/python3";

// argv: reader (dbfread, dbf or ogr), table.  Prints "record field value"
// for every numeric value, field names in lower case, the value as a
// hexadecimal float or None; for ogr also "date" and the last-update date
// GDAL reports.
constexpr const char* kReaderScript = R"(import re, subprocess, sys, warnings
warnings.simplefilter('ignore')
reader, path = sys.argv[1], sys.argv[2]
def out(r, name, v):
    print(r, name.lower(), 'None' if v is None else float(v).hex())
if reader == 'dbfread':
    import dbfread
    for r, rec in enumerate(dbfread.DBF(path)):
        for k, v in rec.items():
            out(r, k, v)
elif reader == 'dbf':
    import dbf
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    for r, rec in enumerate(t):
        for k in t.field_names:
            out(r, k, rec[k])
    t.close()
else:
    text = subprocess.run(['ogrinfo', '-al', '-q', path], capture_output=True,
                          text=True).stdout
    r = -1
    for line in text.splitlines():
        if line.startswith('OGRFeature('):
            r = int(line.rsplit(':', 1)[1])
        m = re.match(r'\s+(\S+) \((\w+)\) = (.*)$', line)
        if m and r >= 0:
            out(r, m.group(1), None if m.group(3) == '(null)' else m.group(3))
    m = re.search(r'DBF_DATE_LAST_UPDATE=(\S+)', text)
    if m:
        print('date', m.group(1))
)";

bool Installed(const std::string& reader) {
  const std::string probe =
      reader == "ogr" ? "command -v ogrinfo >/dev/null 2>&1"
                      : std::string(kPython) + " -c 'import " + reader + "' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

struct Reading {
  std::string output;                                         // as the script printed it
  std::map<std::pair<int, std::string>, std::string> values;  // (record, field) -> value
  std::string date;                                           // ogr only
};

Reading ReadWith(const std::string& reader, const std::string& table, const TempDir& dir) {
  const std::string script = dir.File("reader.py");
  std::ofstream(script) << kReaderScript;
  Reading reading;
  reading.output =
      testing_support::CommandOutput(std::string(kPython) + " " + script + " " + reader + " " +
                                     testing_support::ShellQuoted(table));
  std::istringstream lines(reading.output);
  std::string first, name, value;
  while (lines >> first) {
    if (first == "date") {
      lines >> reading.date;
      continue;
    }
    lines >> name >> value;
    reading.values[{std::atoi(first.c_str()), name}] = value;
  }
  return reading;
}

class ModernTablesTest : public ::testing::Test {
 protected:
  void TearDown() override { DbfCloseAll(); }

  DbfTable* Create(const std::string& file, const std::vector<FieldSpec>& fields) {
    const std::vector<DbfFieldDesc> list = testing_support::FieldList(fields);
    int16_t status = -1;
    DbfTable* table =
        DbfCreate(dir_.File(file).c_str(), static_cast<int16_t>(list.size()), list.data(), &status);
    EXPECT_NE(table, nullptr) << status;
    return table;
  }

  // Appends one record of blanks and the given field values.
  void Append(DbfTable* table, const std::vector<const char*>& texts) {
    std::memset(table->recordBuffer, ' ', static_cast<size_t>(table->recordLength));
    for (size_t f = 0; f < texts.size(); ++f) {
      ASSERT_EQ(FldReplace(table, static_cast<int16_t>(f), texts[f]), 0);
    }
    ASSERT_EQ(DbfWriteRec(table, 0), 0);
  }

  TempDir dir_;
};

// An index over a lower-case name is built, stored with the expression as
// given, searched, opened again and kept current by writes.
TEST_F(ModernTablesTest, IndexOverALowerCaseNameIsBuiltSearchedAndKept) {
  DbfTable* table = Create("countries.dbf", {{"iso_a2", 'C', 2}, {"Name_Long", 'C', 12}});
  ASSERT_NE(table, nullptr);
  Append(table, {"FR", "France"});
  Append(table, {"DE", "Germany"});
  Append(table, {"IT", "Italy"});
  const std::string ndx = dir_.File("iso.ndx");
  ASSERT_EQ(NdxCreate(table, ndx.c_str(), "iso_a2"), 0);
  EXPECT_STREQ(table->indexes[0].header.expression, "iso_a2");
  EXPECT_EQ(DbfSeek(table, "DE"), NDX_SEEK_EXACT);
  EXPECT_EQ(DbfRecno(table), 2);
  EXPECT_EQ(DbfLocate(table, FldRef(table, "NAME_LONG"), "Italy       "), 3);

  ASSERT_EQ(NdxClose(table, 0), 0);
  ASSERT_GE(NdxOpen(table, ndx.c_str()), 0);
  Append(table, {"AT", "Austria"});
  ASSERT_EQ(NdxTop(table), 0);
  EXPECT_EQ(DbfRecno(table), 4);
  ASSERT_EQ(NdxCreate(table, dir_.File("name.ndx").c_str(), "UPPER(name_long)+ISO_A2"), 1);
  EXPECT_EQ(DbfSeek(table, "GERMANY"), NDX_SEEK_PARTIAL);
  EXPECT_EQ(DbfRecno(table), 2);
}

std::string DateText(const tblkit::OsDateTime& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// The header's year byte counts the years since 1900, as GDAL, shapelib and
// python3-dbf read and write it (the last two digits would read as 1927 in
// GDAL): a new table, one whose header was written back and a packed one
// all show today's date there and in GDAL.
TEST_F(ModernTablesTest, HeaderDateReadsAsTodayInGdalAfterCreateRewriteAndPack) {
  const tblkit::OsDateTime before = tblkit::OsNow();
  DbfTable* table = Create("dated.dbf", {{"Shape_Leng", 'F', 19, 11}});
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(DbfClose(table), 0);
  const std::string path = dir_.File("dated.dbf");
  std::vector<std::string> dates;
  std::vector<std::vector<unsigned char>> headers;
  const auto look = [&] {
    const std::vector<unsigned char> bytes = testing_support::ReadFileBytes(path);
    headers.emplace_back(bytes.begin() + 1, bytes.begin() + 4);
    if (Installed("ogr")) dates.push_back(ReadWith("ogr", path, dir_).date);
  };
  look();
  table = DbfUse(path.c_str());
  ASSERT_NE(table, nullptr);
  Append(table, {});
  Append(table, {});
  ASSERT_EQ(DbfDelete(table, 1), 0);
  ASSERT_EQ(DbfClose(table), 0);
  look();
  ASSERT_EQ(DbfPack(path.c_str(), 0), 0);
  look();
  const tblkit::OsDateTime after = tblkit::OsNow();

  // Each shows the day before or after (the clock may pass midnight).
  for (size_t i = 0; i < headers.size(); ++i) {
    bool today = false;
    for (const tblkit::OsDateTime& day : {before, after}) {
      const std::vector<unsigned char> bytes = {static_cast<unsigned char>(day.year - 1900),
                                                static_cast<unsigned char>(day.month),
                                                static_cast<unsigned char>(day.day)};
      if (headers[i] != bytes) continue;
      today = true;
      if (i < dates.size()) {
        EXPECT_EQ(dates[i], DateText(day)) << "stage " << i;
      }
    }
    EXPECT_TRUE(today) << "stage " << i << ": year byte " << int{headers[i][0]};
  }
  if (dates.empty()) GTEST_SKIP() << "ogrinfo is not installed: the bytes alone were checked";
}

// F fields, as dBASE IV and shapefile writers store floating numbers, and
// the values the measures table holds: id N(5), Shape_Leng F(19,11), Area
// F(24,15).  Record 4's Area is the exponent text another writer left;
// record 6's numbers fit only with fewer decimals.
struct Measure {
  double id;
  const char* length;  // the number, or nullptr for a blank field
  const char* area;
};
const Measure kMeasures[] = {
    {1, "1429.48681360561", "0.1"},
    {2, "-0.5", "1e-7"},
    {3, "0", "-3"},
    {4, "987654.25", "1.42948681360561E+03"},
    {5, nullptr, "12.5"},
    {6, "19218883.7243", "-123456789.123456789"},
};
const std::vector<FieldSpec> kMeasureFields = {
    {"id", 'N', 5}, {"Shape_Leng", 'F', 19, 11}, {"Area", 'F', 24, 15}};

class FloatFieldTest : public ModernTablesTest {
 protected:
  // The measures table, written through FldReplace, and left open.
  DbfTable* WriteMeasures() {
    DbfTable* table = Create("measures.dbf", kMeasureFields);
    if (table == nullptr) return nullptr;
    for (const Measure& m : kMeasures) {
      std::memset(table->recordBuffer, ' ', static_cast<size_t>(table->recordLength));
      EXPECT_EQ(FldReplace(table, 0, &m.id), 0);
      if (m.length != nullptr) {
        const double length = std::strtod(m.length, nullptr);
        EXPECT_EQ(FldReplace(table, 1, &length), 0) << m.length;
      }
      const double area = std::strtod(m.area, nullptr);
      EXPECT_EQ(FldReplace(table, 2, &area), 0) << m.area;
      if (std::strchr(m.area, 'E') != nullptr) {
        const std::string text = std::string(24 - std::strlen(m.area), ' ') + m.area;
        std::memcpy(FldPtr(table, 2), text.data(), text.size());
      }
      EXPECT_EQ(DbfWriteRec(table, 0), 0);
    }
    return table;
  }
};

// FldReplace writes an F field as it writes N, FldValue and FldCopy read it
// (exponent text included), FldType says F, and an index over it has
// numeric keys that DbfSeek and ordered walks use; DbfLocate compares its
// number.
TEST_F(FloatFieldTest, FloatFieldIsANumberWrittenReadIndexedAndSearched) {
  DbfTable* table = WriteMeasures();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(FldType(table, 1), 'F');
  ASSERT_EQ(DbfGo(table, 1), 1);
  char text[32];
  EXPECT_STREQ(FldCopy(table, 1, text), "   1429.48681360561");
  EXPECT_STREQ(FldCopy(table, 2, text), "       0.100000000000000");
  ASSERT_EQ(DbfGo(table, 4), 4);
  EXPECT_STREQ(FldCopy(table, 2, text), "    1.42948681360561E+03");
  EXPECT_EQ(FldValue(table, 2), 1429.48681360561);
  EXPECT_EQ(FldValue(table, 1), 987654.25);
  ASSERT_EQ(DbfGo(table, 6), 6);
  EXPECT_STREQ(FldCopy(table, 1, text), "19218883.7243000008");
  EXPECT_STREQ(FldCopy(table, 2, text), "-123456789.1234567910433");

  ASSERT_EQ(NdxCreate(table, dir_.File("length.ndx").c_str(), "shape_leng"), 0);
  EXPECT_EQ(table->indexes[0].header.keyType, NDX_KEY_NUMERIC);
  EXPECT_EQ(NdxKeyLen(table, 0), 8);
  double key = 987654.25;
  EXPECT_EQ(DbfSeek(table, &key), NDX_SEEK_EXACT);
  EXPECT_EQ(DbfRecno(table), 4);
  ASSERT_EQ(NdxTop(table), 0);
  EXPECT_EQ(DbfRecno(table), 2);  // -0.5 first; the blank field reads as 0
  ASSERT_EQ(NdxCreate(table, dir_.File("area.ndx").c_str(), "AREA*2"), 1);
  key = 2 * 1429.48681360561;
  EXPECT_EQ(DbfSeek(table, &key), NDX_SEEK_EXACT);
  EXPECT_EQ(DbfRecno(table), 4);
  // Written through the controlling index, the new key is found.
  const double area = -7.25;
  ASSERT_EQ(FldReplace(table, 2, &area), 0);
  ASSERT_EQ(DbfWriteRec(table, 4), 0);
  key = -14.5;
  EXPECT_EQ(DbfSeek(table, &key), NDX_SEEK_EXACT);
  EXPECT_EQ(DbfRecno(table), 4);

  ASSERT_EQ(DbfTop(table), 0);  // in key order
  key = 12.5;
  EXPECT_EQ(DbfLocate(table, FldRef(table, "AREA"), &key), 5);
}

class FloatFieldReaderTest : public FloatFieldTest,
                             public ::testing::WithParamInterface<const char*> {};

// What the library wrote into F fields reads back in other readers as the
// numbers it was given, also where it kept fewer decimals than the field's.
TEST_P(FloatFieldReaderTest, WrittenFloatFieldsReadAsTheirNumbers) {
  const std::string reader = GetParam();
  if (!Installed(reader)) GTEST_SKIP() << reader << " is not installed";
  DbfTable* table = WriteMeasures();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(DbfClose(table), 0);
  const Reading reading = ReadWith(reader, dir_.File("measures.dbf"), dir_);
  for (int r = 0; r < static_cast<int>(std::size(kMeasures)); ++r) {
    const Measure& m = kMeasures[r];
    const std::pair<const char*, const char*> expected[] = {{"shape_leng", m.length},
                                                            {"area", m.area}};
    for (const auto& [field, number] : expected) {
      SCOPED_TRACE(testing::Message() << "record " << r << " " << field << "\n" << reading.output);
      const auto found = reading.values.find({r, field});
      ASSERT_NE(found, reading.values.end());
      if (number == nullptr) {
        EXPECT_EQ(found->second, "None");
      } else {
        EXPECT_EQ(std::strtod(found->second.c_str(), nullptr), std::strtod(number, nullptr));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, FloatFieldReaderTest, ::testing::Values("dbfread", "dbf", "ogr"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
