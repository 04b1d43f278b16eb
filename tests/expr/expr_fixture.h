// Shared fixture of the key-expression tests: a table PEOPLE with one field
// of every kind, a record filled in its buffer, and helpers that compile and
// evaluate.
#ifndef TBLKIT_TESTS_EXPR_EXPR_FIXTURE_H
#define TBLKIT_TESTS_EXPR_EXPR_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "expr/key_program.h"
#include "expr/opcodes.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace expr_test {

struct ProgramDeleter {
  void operator()(KeyProgram* p) const { tblkit::ExprFreeProgram(p); }
};
using Program = std::unique_ptr<KeyProgram, ProgramDeleter>;

inline DbfFieldDesc Field(const char* name, char type, int16_t width, int16_t decimals = 0) {
  DbfFieldDesc f{};
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  return f;
}

inline DbfTable* CreateTable(const std::string& path, const std::vector<DbfFieldDesc>& fields) {
  int16_t status = 0;
  DbfTable* t =
      DbfCreate(path.c_str(), static_cast<int16_t>(fields.size()), fields.data(), &status);
  EXPECT_NE(t, nullptr) << path << " status " << status;
  if (t != nullptr) std::memset(t->recordBuffer, ' ', static_cast<size_t>(t->recordLength));
  return t;
}

// Writes `text` into a field of the record buffer, blank-padded.
inline void Put(DbfTable* t, const char* name, const std::string& text) {
  int16_t f = FldRef(t, name);
  ASSERT_GE(f, 0) << name;
  char* p = t->fieldPointers[f];
  std::memset(p, ' ', static_cast<size_t>(t->fields[f].width));
  std::memcpy(p, text.data(), std::min<size_t>(text.size(), t->fields[f].width));
}

// PEOPLE: field numbers are fixed, NAME is field 0.
inline DbfTable* CreatePeople(const std::string& path) {
  DbfTable* t =
      CreateTable(path, {Field("NAME", 'C', 10), Field("AGE", 'N', 5), Field("AMOUNT", 'N', 8, 2),
                         Field("BIRTH", 'D', 8), Field("LATER", 'D', 8), Field("FLAG", 'L', 1),
                         Field("A", 'L', 1), Field("B", 'L', 1), Field("NOTES", 'M', 10),
                         Field("WIDE", 'C', 255), Field("TENCHARSXY", 'C', 3)});
  if (t == nullptr) return nullptr;
  Put(t, "NAME", "Smith");
  Put(t, "AGE", "   42");
  Put(t, "AMOUNT", "    3.25");
  Put(t, "BIRTH", "19840229");
  Put(t, "LATER", "20010911");
  Put(t, "FLAG", "T");
  Put(t, "A", "T");
  Put(t, "B", "F");
  Put(t, "WIDE", std::string(255, 'w'));
  Put(t, "TENCHARSXY", "abc");
  return t;
}

inline Program Compile(DbfTable* t, const std::string& text, int16_t* length = nullptr) {
  KeyProgram* p = nullptr;
  int16_t n = tblkit::ExprCompile(t, text.c_str(), &p);
  if (length != nullptr) *length = n;
  if (n < 0) {
    EXPECT_EQ(p, nullptr);
  }
  return Program(n < 0 ? nullptr : p);
}

// The program's bytes as ExprCompile laid them out.
inline std::string Bytes(const KeyProgram* p) {
  return std::string(reinterpret_cast<const char*>(p), tblkit::ExprProgramLength(p));
}

// The code after the designator and the copy of the text.
inline std::string Code(const KeyProgram* p) {
  std::string b = Bytes(p);
  return b.substr(11 + static_cast<unsigned char>(b[10]));
}

struct Value {
  int16_t type;
  int16_t length;
  std::string bytes;  // the first `length` bytes of the output (when it fit)
};

inline Value Evaluate(const KeyProgram* p, int16_t capacity = 3000) {
  std::vector<char> out(static_cast<size_t>(capacity) + 1, '\x55');
  int16_t length = capacity;
  int16_t type = tblkit::ExprEvaluate(p, &length, out.data());
  Value v{type, length, {}};
  if (type > 0 && length <= capacity) v.bytes.assign(out.data(), static_cast<size_t>(length));
  return v;
}

// Expected values in the value area's form.
inline std::string Num(double d) { return std::string(reinterpret_cast<const char*>(&d), 8); }
inline std::string Bool(bool b) { return b ? std::string("\x01\x00", 2) : std::string(2, '\0'); }

class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override { people = CreatePeople(dir.File("people.dbf")); }
  void TearDown() override { DbfCloseAll(); }

  Value Eval(const std::string& text) {
    Program p = Compile(people, text);
    if (!p) {
      ADD_FAILURE() << "does not compile: " << text;
      return Value{-2, 0, {}};
    }
    return Evaluate(p.get());
  }

  testing_support::TempDir dir;
  DbfTable* people = nullptr;
};

}  // namespace expr_test

#endif  // TBLKIT_TESTS_EXPR_EXPR_FIXTURE_H
