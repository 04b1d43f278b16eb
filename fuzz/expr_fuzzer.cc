// Compiles arbitrary texts as key expressions for a small table (with an
// alias table beside it) and evaluates every program that compiles, with
// several output capacities and two record images.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "expr/expr.h"
#include "expr/key_program.h"
#include "tblkit32.h"

namespace {

// Null until the first input runs Setup; after that both tables stay open and are shared by every
// later input until exit.
DbfTable* people = nullptr;
DbfTable* other = nullptr;
std::string directory;

DbfFieldDesc Field(const char* name, char type, int16_t width, int16_t decimals = 0) {
  DbfFieldDesc f{};
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  return f;
}

// Fills the field with blanks, then copies the text left-aligned without a NUL. Text beyond the
// field's width is cut, and "" leaves the field blank. Numbers bring their own padding: "   42"
// fills the five bytes of AGE.
void Put(DbfTable* t, int16_t field, const char* text) {
  char* p = t->fieldPointers[field];
  std::memset(p, ' ', static_cast<size_t>(t->fields[field].width));
  std::memcpy(p, text, std::min<size_t>(std::strlen(text), t->fields[field].width));
}

// The tables are closed before their files go, and the files go first because rmdir removes only
// an empty directory.
void Cleanup() {
  DbfCloseAll();
  for (const char* name : {"people.dbf", "people.dbt", "other.dbf"}) {
    std::remove((directory + "/" + name).c_str());
  }
  rmdir(directory.c_str());
}

void Setup() {
  char pattern[] = "/tmp/expr_fuzzer.XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  directory = pattern;
  const DbfFieldDesc fields[] = {Field("NAME", 'C', 10),
                                 Field("AGE", 'N', 5),
                                 Field("AMOUNT", 'N', 8, 2),
                                 Field("BIRTH", 'D', 8),
                                 Field("FLAG", 'L', 1),
                                 Field("NOTES", 'M', 10),
                                 Field("WIDE", 'C', 255),
                                 Field("A", 'L', 1),
                                 Field("S", 'C', 1),
                                 Field("iso_a2", 'C', 2),
                                 Field("Shape_Leng", 'F', 24, 15)};
  int16_t status = 0;
  people = DbfCreate((directory + "/people.dbf").c_str(), 11, fields, &status);
  const DbfFieldDesc otherFields[] = {Field("Code", 'N', 4), Field("NAME", 'C', 6)};
  other = DbfCreate((directory + "/other.dbf").c_str(), 2, otherFields, &status);
  if (people == nullptr || other == nullptr) abort();
  std::atexit(Cleanup);
}

void FirstRecord() {
  std::memset(people->recordBuffer, ' ', static_cast<size_t>(people->recordLength));
  Put(people, 0, "Smith");
  Put(people, 1, "   42");
  Put(people, 2, "   -3.25");
  Put(people, 3, "19840229");
  Put(people, 4, "T");
  Put(people, 6, std::string(255, 'w').c_str());
  Put(people, 7, "F");
  Put(people, 8, "x");
  Put(people, 9, "de");
  Put(people, 10, "    1.42948681360561E+03");
  std::memset(other->recordBuffer, ' ', static_cast<size_t>(other->recordLength));
  Put(other, 0, "  17");
  Put(other, 1, "Oscar");
}

void SecondRecord() {
  people->recordBuffer[0] = '*';
  Put(people, 0, "");
  Put(people, 1, "1e308");
  Put(people, 2, "nan");
  Put(people, 3, "        ");
  Put(people, 4, "?");
  Put(people, 8, "");
  Put(people, 10, "-1e400");
}

void EvaluateAll(const KeyProgram* program) {
  static char output[3001];
  for (int16_t capacity : {0, 1, 8, 255, 3000}) {
    // In and out: the capacity goes in, and the result's length is read back. The buffer has one
    // byte more than the largest capacity.
    int16_t length = capacity;
    int16_t type = tblkit::ExprEvaluate(program, &length, output);
    if (type != 'C' && type != 'N' && type != 'D' && type != 'L' && type != -1) abort();
    // Holds at every capacity: even with 0 or 1, a numeric result must report 8, or the call must
    // return -1.
    if (type == 'N' && length != 8) abort();
    if ((type == 'D' && length != 8) || (type == 'L' && length != 2)) abort();
    if (type > 0 && (length < 0 || length > 3000)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (people == nullptr) Setup();
  // The copy supplies the terminating NUL that the input lacks; an input with a NUL inside is
  // compiled only up to it.
  std::string text(reinterpret_cast<const char*>(data), size);
  KeyProgram* program = nullptr;
  int16_t length = tblkit::ExprCompile(people, text.c_str(), &program);
  if (length < 0) {
    if (program != nullptr) abort();
    return 0;
  }
  if (program == nullptr || static_cast<uint32_t>(length) != tblkit::ExprProgramLength(program)) {
    abort();
  }
  // Resets what the previous input's SecondRecord left, so evaluation starts from the same record
  // for each input.
  FirstRecord();
  EvaluateAll(program);
  SecondRecord();
  EvaluateAll(program);
  tblkit::ExprFreeProgram(program);
  return 0;
}
