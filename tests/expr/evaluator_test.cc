// Evaluating key expressions: operators and their type rules, fields, the
// delivery of results, the value area and the tables a program names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expr_fixture.h"
#include "table/registry.h"

namespace expr_test {
namespace {

struct Expect {
  const char* text;
  int16_t type;  // -1: the evaluation fails
  std::string value;
};

void CheckAll(DbfTable* table, const std::vector<Expect>& cases) {
  for (const Expect& c : cases) {
    Program p = Compile(table, c.text);
    ASSERT_TRUE(p) << c.text;
    Value v = Evaluate(p.get());
    EXPECT_EQ(v.type, c.type) << c.text;
    if (c.type > 0) {
      EXPECT_EQ(v.bytes, c.value) << c.text;
      EXPECT_EQ(v.length, static_cast<int16_t>(c.value.size())) << c.text;
    }
  }
}

TEST_F(ExprTest, OperatorsFollowTheirTypeRules) {
  CheckAll(people, {
                       // constants
                       {".T.", 'L', Bool(true)},
                       {".f.", 'L', Bool(false)},
                       {"'abc'", 'C', "abc"},
                       {"\"it's\"", 'C', "it's"},
                       {"''", 'C', ""},
                       {"1.5E+3", 'N', Num(1500)},
                       {"-.5", 'N', Num(-0.5)},
                       {"-INF", 'N', Num(-INFINITY)},
                       // arithmetic, left to right
                       {"10-4", 'N', Num(6)},
                       {"10-4-3", 'N', Num(3)},
                       {"2+3*4", 'N', Num(14)},
                       {"(2+3)*4", 'N', Num(20)},
                       {"2^3", 'N', Num(8)},
                       {"2**3", 'N', Num(8)},
                       {"2^3^2", 'N', Num(64)},
                       {"2^0.5", 'N', Num(std::sqrt(2.0))},
                       {"7/2", 'N', Num(3.5)},
                       {"7/0", 'N', Num(0)},
                       {"7/-0", 'N', Num(-0.0)},
                       {"--5", 'N', Num(5)},
                       {"-AGE", 'N', Num(-42)},
                       {"AGE*2+AMOUNT", 'N', Num(87.25)},
                       // concatenation
                       {"'A ' + 'B'", 'C', "A B"},
                       {"'A ' - 'B'", 'C', "AB "},
                       {"'  ' - 'X'", 'C', "X  "},
                       {"NAME - '!'", 'C', "Smith!     "},
                       {"NAME + '!'", 'C', "Smith     !"},
                       {"'a'+'b'+'c'", 'C', "abc"},
                       {"'a'*'b'", -1, ""},
                       {"'a'/'b'", -1, ""},
                       {"'a'^'b'", -1, ""},
                       {"NAME+1", -1, ""},
                       {"BIRTH+1", -1, ""},
                       {"BIRTH+BIRTH", -1, ""},
                       {".T.+.T.", -1, ""},
                       // logic
                       {".T. .AND. .F.", 'L', Bool(false)},
                       {".T. .OR. .F.", 'L', Bool(true)},
                       {".NOT. .F.", 'L', Bool(true)},
                       {".NOT. A .AND. B", 'L', Bool(false)},
                       {".NOT. (A .AND. B)", 'L', Bool(true)},
                       {"A .OR. B .AND. .F.", 'L', Bool(true)},
                       {".NOT. 1", -1, ""},
                       {"1 .AND. .T.", -1, ""},
                       // comparisons
                       {"'AB' = 'ABC'", 'L', Bool(true)},
                       {"'ABC' = 'AB'", 'L', Bool(true)},
                       {"'ABC' > 'AB'", 'L', Bool(false)},
                       {"'abc' > 'ABC'", 'L', Bool(true)},
                       {"'ABD' > 'ABC'", 'L', Bool(true)},
                       {"'' = 'X'", 'L', Bool(true)},
                       {"'A' <> 'B'", 'L', Bool(true)},
                       {"'A' # 'A'", 'L', Bool(false)},
                       {"'A' <= 'B'", 'L', Bool(true)},
                       {"'B' >= 'B'", 'L', Bool(true)},
                       {"'B' < 'A'", 'L', Bool(false)},
                       {"1 < 2", 'L', Bool(true)},
                       {"2 <= 2", 'L', Bool(true)},
                       {"AGE = 42", 'L', Bool(true)},
                       {"AGE > 42", 'L', Bool(false)},
                       {"BIRTH < LATER", 'L', Bool(true)},
                       {"BIRTH = '1984'", -1, ""},
                       {"NAME = 1", -1, ""},
                       {"DELETED() = .T.", -1, ""},
                       {"A = B", -1, ""},
                       {"2 + 3 = 5 .AND. 'x' $ 'axb'", 'L', Bool(true)},
                       // not-a-number: only "not equal" holds
                       {"VAL('NAN') = VAL('NAN')", 'L', Bool(false)},
                       {"VAL('NAN') < 1", 'L', Bool(false)},
                       {"VAL('NAN') >= 1", 'L', Bool(false)},
                       {"VAL('NAN') <> VAL('NAN')", 'L', Bool(true)},
                       {"VAL('NAN') # 1", 'L', Bool(true)},
                       // contains
                       {"'B' $ 'ABC'", 'L', Bool(true)},
                       {"'ABC' $ 'B'", 'L', Bool(false)},
                       {"'' $ 'X'", 'L', Bool(true)},
                       {"'mit' $ NAME", 'L', Bool(true)},
                       {"1 $ 2", -1, ""},
                       {"BIRTH $ BIRTH", -1, ""},
                   });
}

TEST_F(ExprTest, FieldsYieldTheirTypedValues) {
  CheckAll(people, {
                       {"NAME", 'C', "Smith     "},
                       {"name", 'C', "Smith     "},
                       {"AGE", 'N', Num(42)},
                       {"AMOUNT", 'N', Num(3.25)},
                       {"BIRTH", 'D', "19840229"},
                       {"FLAG", 'L', Bool(true)},
                       {"B", 'L', Bool(false)},
                       {"WIDE", 'C', std::string(255, 'w')},
                       {"NOTES", -1, ""},
                       {"NOTES + ''", -1, ""},
                   });
  // FldTrue's letters
  for (const char* t : {"T", "t", "Y", "y", "1"}) {
    Put(people, "FLAG", t);
    EXPECT_EQ(Eval("FLAG").bytes, Bool(true)) << t;
  }
  for (const char* f : {"F", "N", " ", "?"}) {
    Put(people, "FLAG", f);
    EXPECT_EQ(Eval("FLAG").bytes, Bool(false)) << f;
  }
}

TEST_F(ExprTest, ValuesFollowTheRecordBuffer) {
  Program p = Compile(people, "UPPER(NAME)+STR(AGE,3)");
  ASSERT_TRUE(p);
  EXPECT_EQ(Evaluate(p.get()).bytes, "SMITH     42.");
  Put(people, "NAME", "jones");
  Put(people, "AGE", "7");
  EXPECT_EQ(Evaluate(p.get()).bytes, "JONES     7.0");
}

TEST_F(ExprTest, DeliveryFollowsTheCapacity) {
  Program p = Compile(people, "NAME");
  ASSERT_TRUE(p);
  char out[16];

  // Fits: the value is copied and the bytes after it are kept.
  std::memset(out, '#', sizeof out);
  int16_t length = 12;
  EXPECT_EQ(tblkit::ExprEvaluate(p.get(), &length, out), 'C');
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::string(out, 12), "Smith     ##");

  // Capacity 0: type and full length, nothing written.
  std::memset(out, '#', sizeof out);
  length = 0;
  EXPECT_EQ(tblkit::ExprEvaluate(p.get(), &length, out), 'C');
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::string(out, 16), std::string(16, '#'));

  // Too small: zero bytes over the capacity, never a cut value.
  std::memset(out, '#', sizeof out);
  length = 9;
  EXPECT_EQ(tblkit::ExprEvaluate(p.get(), &length, out), 'C');
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::string(out, 10), std::string(9, '\0') + "#");

  // Failure: zero bytes over the capacity.
  Program bad = Compile(people, "NAME+1");
  ASSERT_TRUE(bad);
  std::memset(out, '#', sizeof out);
  length = 5;
  EXPECT_EQ(tblkit::ExprEvaluate(bad.get(), &length, out), -1);
  EXPECT_EQ(std::string(out, 6), std::string(5, '\0') + "#");

  // A null program touches nothing.
  std::memset(out, '#', sizeof out);
  length = 7;
  EXPECT_EQ(tblkit::ExprEvaluate(nullptr, &length, out), 0);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(std::string(out, 16), std::string(16, '#'));

  // Numbers and logicals are delivered as their 8 and 2 bytes.
  Program n = Compile(people, "AGE");
  length = 8;
  EXPECT_EQ(tblkit::ExprEvaluate(n.get(), &length, out), 'N');
  EXPECT_EQ(std::string(out, 8), Num(42));
  Program l = Compile(people, "FLAG");
  length = 1;
  EXPECT_EQ(tblkit::ExprEvaluate(l.get(), &length, out), 'L');
  EXPECT_EQ(length, 2);
  EXPECT_EQ(out[0], '\0');
}

// Values that do not fit in the 3000-byte value area fail; so does a call
// positioned with fewer than ten bytes of room.
TEST_F(ExprTest, ValueAreaBoundsEveryValue) {
  auto wides = [](int n) {
    std::string s = "WIDE";
    for (int i = 1; i < n; ++i) s += "+WIDE";
    return s;
  };
  Value fits = Eval(wides(11));
  EXPECT_EQ(fits.type, 'C');
  EXPECT_EQ(fits.length, 11 * 255);
  EXPECT_EQ(Eval(wides(12)).type, -1);

  EXPECT_EQ(Eval("STR(1,3000)").length, 3000);
  EXPECT_EQ(Eval("STR(1,3001)").type, -1);
  // The right operand sits at the start, the call after it.
  Value del = Eval("DEL()+STR(0,2990)");
  EXPECT_EQ(del.type, 'C');
  EXPECT_EQ(del.length, 2991);
  EXPECT_EQ(Eval("DEL()+STR(0,2991)").type, -1);
  // A comparison of two empty values still needs room for its logical.
  EXPECT_EQ(Eval("(''='')+STR(0,2999)").type, -1);
  EXPECT_EQ(Eval("'x'+STR(0,2999)").length, 3000);
  EXPECT_EQ(Eval("''+STR(0,3000)").length, 3000);
  EXPECT_EQ(Eval("'x'+STR(0,3000)").type, -1);
}

// Nesting as deep as a text allows evaluates without exhausting anything.
TEST_F(ExprTest, DeepestNestingEvaluates) {
  std::string nots;
  for (int i = 0; i < 49; ++i) nots += ".NOT.";
  EXPECT_EQ(Eval(nots + ".T.").bytes, Bool(false));
  std::string groups = std::string(64, '(') + "AGE" + std::string(64, ')');
  EXPECT_EQ(Eval(groups).bytes, Num(42));
  std::string calls, closes;
  for (int i = 0; i < 35; ++i) {
    calls += "UPPER(";
    closes += ")";
  }
  EXPECT_EQ(Eval(calls + "NAME" + closes).bytes, "SMITH     ");
  std::string subtractions = "AGE";
  for (int i = 0; i < 125; ++i) subtractions += "-1";
  EXPECT_EQ(Eval(subtractions).bytes, Num(42 - 125));
}

// Programs are made only by the compiler, but a damaged one must still fail
// cleanly: nesting beyond the depth limit, truncated instructions, unknown
// codes.
TEST_F(ExprTest, DamagedProgramsFailWithoutOverrun) {
  const std::string header = std::string("\x03", 1) + Num(0) + std::string("\x02\x01\x00", 3);
  auto make = [&](const std::string& code) {
    std::string bytes = header + code;
    DbfTable* tables[] = {people};
    const uint64_t identities[] = {tblkit::DbfRegistryIdentity(people)};
    return Program(tblkit::ExprMakeProgram(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<uint32_t>(bytes.size()), tables, identities,
                                           1));
  };
  const std::string cases[] = {
      std::string(2900, '\x0B') + std::string("\x00", 1),  // 2900 negations
      std::string(2900, '\x04'),                           // operators without operands
      std::string("\x03\x00\x00", 3),                      // short number
      std::string("\x02\x09xy", 4),                        // short string
      std::string("\x51\x00", 2),                          // short field number
      std::string("\x51\x63\x00\x00\x00", 5),              // no field 99
      std::string("\x51\xFF\xFF\xFF\xFF", 5),              // field -1
      std::string("\x52\x01\x00\x00\x00\x00", 6),          // alias slot that does not exist
      std::string("\x19", 1),                              // call without a count
      std::string("\x19\x05", 2),                          // call missing its arguments
      std::string("\x21\x00", 2),                          // code 33
      std::string("\x50", 1),                              // code 80
      std::string(),                                       // no instruction
  };
  for (const std::string& code : cases) {
    Program p = make(code);
    ASSERT_TRUE(p);
    EXPECT_EQ(Evaluate(p.get()).type, -1) << code.size();
  }
  // The same nesting within the limit evaluates.
  Program ok = make(std::string(300, '\x0B') + std::string("\x01", 1));
  EXPECT_EQ(Evaluate(ok.get()).bytes, Bool(false));
  // Bytes after the first complete instruction are not read.
  Program trailing = make(std::string("\x00\x99\x99", 3));
  EXPECT_EQ(Evaluate(trailing.get()).type, 'L');
}

TEST_F(ExprTest, ProgramKeepsItsTableWhenAnEarlierTableCloses) {
  DbfTable* second = CreateTable(dir.File("second.dbf"), {Field("NAME", 'C', 4)});
  DbfTable* third = CreateTable(dir.File("third.dbf"), {Field("NAME", 'C', 6)});
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  Put(second, "NAME", "two");
  Put(third, "NAME", "three");
  Program p = Compile(third, "NAME");
  ASSERT_TRUE(p);
  EXPECT_EQ(Evaluate(p.get()).bytes, "three ");
  ASSERT_EQ(DbfClose(second), 0);
  EXPECT_EQ(Evaluate(p.get()).bytes, "three ");
  // A table opened later does not take its place.
  DbfTable* fourth = CreateTable(dir.File("fourth.dbf"), {Field("NAME", 'C', 5)});
  ASSERT_NE(fourth, nullptr);
  Put(fourth, "NAME", "four");
  EXPECT_EQ(Evaluate(p.get()).bytes, "three ");
  // Once its table is closed, the program fails instead of reading another.
  ASSERT_EQ(DbfClose(third), 0);
  EXPECT_EQ(Evaluate(p.get()).type, -1);
}

TEST_F(ExprTest, AliasedFieldReadsTheAliasedTable) {
  // In OTHER, NAME is field 1; in PEOPLE, field 1 is AGE.
  DbfTable* other =
      CreateTable(dir.File("other.dbf"), {Field("CODE", 'N', 4), Field("NAME", 'C', 6)});
  ASSERT_NE(other, nullptr);
  Put(other, "CODE", "  17");
  Put(other, "NAME", "Oscar");
  CheckAll(people, {
                       {"OTHER->NAME", 'C', "Oscar "},
                       {"other->name", 'C', "Oscar "},
                       {"OTHER->NAME + NAME", 'C', "Oscar Smith     "},
                       {"NAME + OTHER->NAME", 'C', "Smith     Oscar "},
                       {"OTHER->CODE + AGE", 'N', Num(59)},
                       {"PEOPLE->NAME", 'C', "Smith     "},
                       {"UPPER(OTHER->NAME)", 'C', "OSCAR "},
                   });
  // A name that is no field of the alias falls through to a constant.
  CheckAll(people, {{"OTHER->12", 'N', Num(12)}});
  EXPECT_FALSE(Compile(people, "OTHER->AGE"));
  EXPECT_FALSE(Compile(people, "NOSUCH->NAME"));
  EXPECT_FALSE(Compile(people, "TOOLONGNAME->NAME"));

  Program p = Compile(people, "OTHER->NAME");
  ASSERT_TRUE(p);
  ASSERT_EQ(DbfClose(other), 0);
  EXPECT_EQ(Evaluate(p.get()).type, -1);
}

// Names stored in lower or mixed case, as other tools write them, are found
// in any case, in the program's own table and through an alias.
TEST_F(ExprTest, NamesStoredInAnyCaseAreFoundInAnyCase) {
  DbfTable* shapes = CreateTable(dir.File("shapes.dbf"),
                                 {Field("iso_a2", 'C', 2), Field("Shape_Leng", 'N', 19, 11)});
  ASSERT_NE(shapes, nullptr);
  Put(shapes, "ISO_A2", "de");
  Put(shapes, "shape_leng", "     1.5E+03");
  CheckAll(shapes, {
                       {"iso_a2", 'C', "de"},
                       {"UPPER(Iso_A2)+ISO_A2", 'C', "DEde"},
                       {"SHAPE_LENG*2", 'N', Num(3000)},
                       {"shapes->shape_leng", 'N', Num(1500)},
                   });
  CheckAll(people, {{"SHAPES->ISO_A2 + name", 'C', "deSmith     "}});
  EXPECT_FALSE(Compile(shapes, "iso_a"));
}

// A program for a table that closed must not read a table opened later at
// the same address.  Here the same table record is registered again, as a
// later open that got the closed table's memory would be: both the program's
// own table and an aliased one are refused.
TEST_F(ExprTest, ProgramFailsForATableOpenedAgainAtTheSameAddress) {
  DbfTable* other = CreateTable(dir.File("other.dbf"), {Field("NAME", 'C', 6)});
  ASSERT_NE(other, nullptr);
  Put(other, "NAME", "Oscar");
  Program aliased = Compile(people, "OTHER->NAME");
  Program own = Compile(other, "NAME");
  ASSERT_TRUE(aliased && own);
  ASSERT_EQ(Evaluate(aliased.get()).bytes, "Oscar ");
  ASSERT_EQ(Evaluate(own.get()).bytes, "Oscar ");

  const uint64_t before = tblkit::DbfRegistryIdentity(other);
  tblkit::DbfUnregister(other);
  ASSERT_TRUE(tblkit::DbfRegister(other, dir.File("other.dbf").c_str()));
  EXPECT_NE(tblkit::DbfRegistryIdentity(other), before);
  EXPECT_EQ(Evaluate(aliased.get()).type, -1);
  EXPECT_EQ(Evaluate(own.get()).type, -1);
  // Compiled again, the programs read the table as it is now open.
  EXPECT_EQ(Evaluate(Compile(people, "OTHER->NAME").get()).bytes, "Oscar ");
  EXPECT_EQ(Evaluate(Compile(other, "NAME").get()).bytes, "Oscar ");
}

}  // namespace
}  // namespace expr_test
