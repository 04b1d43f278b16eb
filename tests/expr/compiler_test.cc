// Compiling key expressions: the program bytes, what compiles and what does
// not, precedence, and the limits of the work buffer.
#include <gtest/gtest.h>

#include <string>

#include "expr/compiler_state.h"
#include "expr/scanner.h"
#include "expr_fixture.h"

namespace expr_test {
namespace {

using tblkit::kExprMaxProgram;

// Checks what the expression compiler produces, down to single bytes, and what it refuses. Most
// tests compile a text against the fixture's table people and look at the whole program through
// Bytes or at its code alone through Code, with Hex making differences readable. The code is in
// prefix form, operator first and right operand before left, and several expected strings are
// built by hand on that rule. The last tests call the emission, stack and function-name routines
// directly, without compiling a text.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

TEST_F(ExprTest, ProgramOfUpperNamePlusXIsTheDocumentedThirtyEightBytes) {
  DbfTable* second = CreateTable(dir.File("second.dbf"), {Field("CODE", 'N', 4)});
  DbfTable* third = CreateTable(dir.File("third.dbf"), {Field("NAME", 'C', 10)});
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  int16_t length = 0;
  Program p = Compile(third, "UPPER(NAME)+'X'", &length);
  ASSERT_TRUE(p);
  // The byte 0x10 counts the 15 characters of text and their NUL. After the text come plus (04),
  // the constant 'X' (02, length 01, 58), then UPPER (1F) with one argument, field 0 (51 and four
  // bytes). That makes 11 + 15 + 12 = 38. The explicit lengths keep the embedded NULs in the
  // strings.
  const std::string expected = std::string("\x03\x00\x00\x00\x00\x00\x00\x00\x40\x02\x10", 11) +
                               "UPPER(NAME)+'X'" +
                               std::string("\x00\x04\x02\x01\x58\x1F\x01\x51\x00\x00\x00\x00", 12);
  EXPECT_EQ(length, 38);
  EXPECT_EQ(Hex(Bytes(p.get())), Hex(expected));
}

TEST_F(ExprTest, FailedCompilationLeavesTheReceivingPlaceAlone) {
  // The address is only compared, never followed; a null start value could not show whether a
  // failure had stored null.
  KeyProgram* sentinel = reinterpret_cast<KeyProgram*>(0x1234);
  KeyProgram* p = sentinel;
  EXPECT_EQ(tblkit::ExprCompile(people, "UPPE(NAME)", &p), -1);
  EXPECT_EQ(p, sentinel);
}

// Texts that compile and texts that do not.  Type errors compile: they fail
// at evaluation.
TEST_F(ExprTest, CompilesOrRefusesTexts) {
  struct Case {
    const char* text;
    bool compiles;
  };
  // Parsing stops at a comma or closing parenthesis outside any group, so "NAME,AGE" and "NAME)"
  // compile as NAME. Argument counts are not checked here, which is why "UPPER()" compiles. A
  // number must start with a digit or with a sign, so ".5" is refused while "-.5" is accepted.
  // Names may have ten characters: TENCHARSXYZ has eleven.
  const Case cases[] = {
      {"UPPER(NAME)", true},
      {"upper(name)", true},
      {"UPPE(NAME)", false},
      {"UPPERCASE(NAME)", false},
      {".t.", true},
      {".True.", true},
      {".TRUE.", true},
      {".f.", true},
      {".FALSE.", true},
      {".Y.", false},
      {"0.5", true},
      {"-.5", true},
      {".5", false},
      {"1E3", true},
      {"1.5E+3", true},
      {"A.AND.B", false},
      {"A .AND. B", true},
      {"A .and. B", true},
      {"A .OR. .NOT. B", true},
      {"\"it's\"", true},
      {"'a''b'", false},
      {"'open", false},
      {"A==B", false},
      {"A=<B", false},
      {"A!B", false},
      {"A&B", false},
      {"tencharsxy", true},
      {"TENCHARSXYZ", false},
      {"NOSUCH", false},
      {"X->NAME", false},
      {"DATE ()", true},
      {"DATE( )", false},
      {"DATE()", true},
      {"NAME,AGE", true},
      {"NAME)", true},
      {"UPPER(NAME, 5)", true},
      {"UPPER()", true},
      {"SUBSTR(NAME,,3)", false},
      {"SUBSTR(NAME,1", false},
      {"UPPER(NAME,)", true},
      {"UPPER(NAME, )", false},
      {"NAME+1", true},
      {"", false},
      {"   ", false},
      {"NAME+", false},
      {"()", false},
      {"(NAME", false},
      {"(NAME,AGE)", false},
      {"UPPER(", false},
      {"FOO(1)", false},
      {"- NAME", true},
      {"+", false},
      {"--5", true},
      {"2^3^2", true},
      {"'A' $ NAME", true},
      {"A # B", true},
      {"NOTES", true},
      {"STR(AGE,3", false},
      {"IIF(A,1,2)", true},
      {"NAME ->NAME", false},
  };
  for (const Case& c : cases) {
    int16_t length = 0;
    Program p = Compile(people, c.text, &length);
    EXPECT_EQ(static_cast<bool>(p), c.compiles) << c.text;
    if (p) {
      // The length handed back at compilation must agree with the one worked out from the program
      // itself.
      EXPECT_EQ(length, static_cast<int16_t>(tblkit::ExprProgramLength(p.get())));
    } else {
      EXPECT_EQ(length, -1) << c.text;
    }
  }
}

// Pairs of texts that must compile to the same code.
TEST_F(ExprTest, EquivalentSpellingsCompileToTheSameCode) {
  const std::pair<const char*, const char*> pairs[] = {
      {"upper(name)", "UPPER(NAME)"},
      {"A<>B", "A#B"},
      {"A^2", "A**2"},
      {".t.", ".TRUE."},
      {".f.", ".False."},
      {"NAME,AGE", "NAME"},
      {"NAME)", "NAME"},
      {"UPPER(NAME,)", "UPPER(NAME)"},
      {"DATE ()", "DATE()"},
      {"  NAME  ", "NAME"},
      {"1E3", "1000"},
      {"1.5E+3", "1500"},
      {"-.5", "-0.5"},
      {"tencharsxy", "TENCHARSXY"},
      {"PEOPLE->NAME", "NAME"},
      {"people->AGE", "AGE"},
  };
  for (const auto& [a, b] : pairs) {
    Program pa = Compile(people, a);
    Program pb = Compile(people, b);
    ASSERT_TRUE(pa) << a;
    ASSERT_TRUE(pb) << b;
    // Only the code is compared, because the whole program also carries its source text, which
    // differs within each pair.
    EXPECT_EQ(Hex(Code(pa.get())), Hex(Code(pb.get()))) << a << " vs " << b;
  }
}

// The code of texts whose prefix form shows the parse.
TEST_F(ExprTest, PrefixCodeShowsPrecedenceAndOperandOrder) {
  // A number is opcode 03 and the eight bytes of the double; a field is opcode 51, its number and
  // three zero bytes.
  auto num = [](double d) { return std::string("\x03", 1) + Num(d); };
  auto field = [](char n) { return std::string("\x51", 1) + n + std::string(3, '\0'); };
  struct Case {
    const char* text;
    std::string code;
  };
  // Function opcodes are the values ExprFunctionCode returns: 0x1B is 27 for SUBSTR, 0x1D is 29
  // for DELETED and 0x1E is 30 for DEL. The argument count follows even when it is zero, so DEL()
  // takes two bytes.
  const Case cases[] = {
      // and(right: AGE>1, left: not(DELETED()))
      {".NOT. DELETED() .AND. AGE>1",
       "\x09\x0E" + num(1) + field(1) + std::string("\x0B\x1D\x00", 3)},
      // 10-4: minus, right 4, left 10
      {"10-4", "\x05" + num(4) + num(10)},
      // 2+3*4: plus(times(4,3), 2)
      {"2+3*4", "\x04\x06" + num(4) + num(3) + num(2)},
      // (2+3)*4: times(4, plus(3,2))
      {"(2+3)*4", "\x06" + num(4) + "\x04" + num(3) + num(2)},
      // 2^3^2 is (2^3)^2
      {"2^3^2", "\x08" + num(2) + "\x08" + num(3) + num(2)},
      // - NAME is 0 - NAME; --5 is 0 - (-5)
      {"- NAME", "\x05" + field(0) + num(0)},
      {"--5", "\x05" + num(-5) + num(0)},
      // .NOT. A = B is (.NOT. A) = B
      {".NOT. A = B", "\x10" + field(7) + "\x0B" + field(6)},
      // arguments last first, count before them
      {"SUBSTR(NAME,2,3)", "\x1B\x03" + num(3) + num(2) + field(0)},
      {"DEL()", std::string("\x1E\x00", 2)},
  };
  for (const Case& c : cases) {
    Program p = Compile(people, c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(Hex(Code(p.get())), Hex(c.code)) << c.text;
  }
}

TEST_F(ExprTest, NotBetweenTwoOperandsIsRefused) {
  // After a complete operand only a binary operator can follow. In "A .AND. .NOT. B" the .AND. has
  // made the parser expect an operand again, so .NOT. is accepted there.
  EXPECT_FALSE(Compile(people, "A .NOT. B"));
  EXPECT_FALSE(Compile(people, "A .not. B"));
  EXPECT_TRUE(Compile(people, "A .AND. .NOT. B"));
  EXPECT_TRUE(Compile(people, ".NOT. .NOT. A"));
}

TEST_F(ExprTest, OperatorStackHoldsSixtyFourEntries) {
  // An open parenthesis holds one entry until it is closed, so depth 64 just fits.
  auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
  EXPECT_TRUE(Compile(people, nested(64)));
  EXPECT_FALSE(Compile(people, nested(65)));
  // Pending operators count too: each level holds a '+' and a group.
  auto chain = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "1+(";
    return s + "1" + std::string(depth, ')');
  };
  // 32 levels of two entries fill the 64 exactly; the 33rd finds no room.
  EXPECT_TRUE(Compile(people, chain(32)));
  EXPECT_FALSE(Compile(people, chain(33)));
  // Function argument lists take one entry each.
  std::string calls;
  for (int i = 0; i < 64; ++i) calls += "(";
  // 64 groups and the argument list of UPPER need 65 entries; dropping one parenthesis brings them
  // to 64.
  EXPECT_FALSE(Compile(people, calls + "UPPER(NAME)" + std::string(64, ')')));
  EXPECT_TRUE(Compile(people, calls.substr(1) + "UPPER(NAME)" + std::string(63, ')')));
}

TEST_F(ExprTest, TextOfMoreThan254CharactersIsRefused) {
  // The count byte before the text includes its NUL, so 254 characters give 255, the most one byte
  // can hold.
  std::string fits = "'" + std::string(252, 'x') + "'";
  ASSERT_EQ(fits.size(), 254u);
  Program p = Compile(people, fits);
  ASSERT_TRUE(p);
  EXPECT_EQ(Evaluate(p.get()).bytes, std::string(252, 'x'));
  // The trailing blank would change nothing in the parse, yet it counts towards the limit.
  EXPECT_FALSE(Compile(people, fits + " "));
  // Even when the part that is parsed is short: the whole text is carried.
  EXPECT_FALSE(Compile(people, "NAME," + std::string(250, 'y')));
}

// The largest program a text can make: each '-' of a run gives a zero
// constant and a subtraction, ten bytes per character.
TEST_F(ExprTest, LargestProgramCompilesAndEvaluates) {
  // The last '-' belongs to the constant -1, and the other 252 each subtract from what stands to
  // their left. The result is 0-0-...-(-1) = 1; nesting from the right would give -1. Grouping
  // from the left also keeps the pending operators from piling up beyond the stack's 64 entries.
  std::string text = std::string(253, '-') + "1";
  int16_t length = 0;
  Program p = Compile(people, text, &length);
  ASSERT_TRUE(p);
  // Header 11, text with NUL 255, 252 subtractions of ten bytes (opcode and a nine-byte zero) and
  // nine bytes for -1: 2795 in all.
  EXPECT_EQ(length, 11 + 255 + 252 * 10 + 9);
  EXPECT_LE(length, kExprMaxProgram);
  Value v = Evaluate(p.get());
  EXPECT_EQ(v.type, 'N');
  EXPECT_EQ(v.bytes, Num(1));
}

TEST(ExprCompilerState, EmissionAndStackStopAtTheirAreas) {
  auto c = std::make_unique<tblkit::ExprCompiler>();
  tblkit::ExprInitCompiler(c.get(), nullptr, "", 0);
  std::string big(kExprMaxProgram, 'z');
  // One byte too many is refused whole, with nothing written: the next two calls still find room
  // for exactly kExprMaxProgram bytes. Reading size() + 1 bytes would be valid, as the string ends
  // in a NUL.
  EXPECT_FALSE(tblkit::ExprEmitBytes(c.get(), big.data(), big.size() + 1));
  EXPECT_TRUE(tblkit::ExprEmitBytes(c.get(), big.data(), big.size() - 1));
  EXPECT_TRUE(tblkit::ExprEmitByte(c.get(), 1));
  EXPECT_FALSE(tblkit::ExprEmitByte(c.get(), 1));
  // Code is laid down from the end of work towards its start, so a full code area leaves out at
  // the border with the stack.
  EXPECT_EQ(c->out, tblkit::kExprStackSize);
  EXPECT_FALSE(tblkit::ExprEmitString(c.get(), big.data(), 256));

  // The stack also grows downward, from that border to index 0, where the next push must be
  // refused.
  for (int i = 0; i < tblkit::kExprStackSize; ++i) ASSERT_TRUE(tblkit::ExprPush(c.get(), 4));
  EXPECT_FALSE(tblkit::ExprPush(c.get(), 4));
  EXPECT_EQ(c->stackTop, 0);
  // Neither reached into the other's area.
  EXPECT_EQ(c->work[tblkit::kExprStackSize], 1);
  // The byte emitted last lies lowest, just below the 'z' bytes emitted before it. Writing
  // backwards is what puts an operator, emitted after its operands, in front of them in the
  // finished program.
  EXPECT_EQ(c->work[tblkit::kExprStackSize + 1], 'z');
}

TEST(ExprFunctionCode, WholeNamesIgnoringCase) {
  struct Case {
    const char* name;
    int16_t code;
  };
  // A name must match over its full length: DEL and DELETED have separate codes, while DELE, a
  // start of one and an extension of the other, gets -1, as does the empty name.
  const Case cases[] = {{"STR", 25},     {"val", 26},      {"Iif", 28},       {"DEL", 30},
                        {"DATE", 19},    {"DTOC", 20},     {"DTOS", 32},      {"CTOD", 21},
                        {"TIME", 24},    {"RECNO", 22},    {"UPPER", 31},     {"SUBSTR", 27},
                        {"DELETED", 29}, {"reccount", 23}, {"RECCOUNTS", -1}, {"UPP", -1},
                        {"DELE", -1},    {"", -1},         {"ST", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(tblkit::ExprFunctionCode(c.name, static_cast<int16_t>(std::strlen(c.name))), c.code)
        << c.name;
  }
}

}  // namespace
}  // namespace expr_test
