// NdxCreate and NdxReindex: making an index file from scratch, and again in
// place for an attached slot.
//
// NdxCreate builds the index into a new file beside the one named and
// renames it into place only once the build succeeded: until then the file
// under the name, an older index perhaps, is left as it was, and a failed
// build (disk full, a record that cannot be read) removes only the new file.
// A file already under the name must be one nobody has open: it is opened
// denying others reading and writing, and held so until it is replaced, so
// a file that is open anywhere, in this process or another, is refused with
// -114 rather than replaced under its readers: an attached index, and also
// the table or memo file of a table opened read-only.  A name that is a
// symbolic link has the file it names replaced, and the link kept.
//
// A failed NdxReindex cannot keep the slot's file: the build rewrites the
// attached file in place.  It reads every record and sorts the keys before
// it touches the file, so a table that cannot be read, a work file that
// cannot be made, a read-only index and a key reading a table that has
// closed leave the file and the slot as they were.  Then a provisional
// header naming no root goes over the old one and the file is cut to it;
// a failure from there on leaves that header, which NdxOpen still takes,
// and sets the slot's header copy to name no root either (rootPage 0,
// pageCount 1), so searches and key maintenance on that slot fail cleanly
// until a rebuild succeeds; its key length, type and expression stay for
// that rebuild.

#include <cstring>
#include <new>
#include <string>

#include "expr/expr.h"
#include "expr/key_program.h"
#include "index/ndx_build.h"
#include "index/ndx_format.h"
#include "index/ndx_shared_read.h"
#include "os/c_file.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

constexpr uint16_t kMaxCreatedKeyLength = 100;

// Owns a compiled program until the end of the call.
struct ProgramOwner {
  KeyProgram* program = nullptr;
  ~ProgramOwner() { ExprFreeProgram(program); }
};

// The file an index replaces, held open (denying everyone) until the
// replacement is in place.
struct HeldFile {
  int16_t handle = -1;
  ~HeldFile() { Close(); }
  void Close() {
    if (handle >= 0) FileClose(handle);
    handle = -1;
  }
};

}  // namespace
}  // namespace tblkit

using namespace tblkit;

// Results beyond the build's: -119 for an expression that does not compile
// or is longer than the header holds (487 characters); -116 for a logical
// key, a key that cannot be evaluated for the current record, or a
// character key longer than 100 bytes.
extern "C" int16_t NdxCreate(DbfTable* table, const char* fileName, const char* expression) {
  if (expression == nullptr || std::strlen(expression) > kNdxExpressionSize - 1) {
    return NDX_ERR_EXPRESSION;
  }
  ProgramOwner owner;
  if (ExprCompile(table, expression, &owner.program) < 0) return NDX_ERR_EXPRESSION;
  char none = 0;
  int16_t length = 0;
  const int16_t type = ExprEvaluate(owner.program, &length, &none);
  if (type != 'C' && type != 'N' && type != 'D') return NDX_ERR_KEY_TYPE;
  const uint16_t keyLength = type == 'C' ? static_cast<uint16_t>(length) : 8;
  if (length < 0 || keyLength > kMaxCreatedKeyLength) return NDX_ERR_KEY_TYPE;

  std::string target, built;
  try {
    target = FileResolvedPath(fileName);
  } catch (const std::bad_alloc&) {
    return DBF_ERR_NO_MEMORY;
  }
  HeldFile old;
  if (FileExists(target.c_str())) {
    old.handle = FileOpen(target.c_str(), kShareRead | kShareWrite, kShareRead | kShareWrite,
                          FileCreate::kOpenExisting);
    if (old.handle < 0) return NDX_ERR_CREATE;
  }
  const int16_t file = FileCreateBeside(target, &built);
  if (file < 0) return NDX_ERR_CREATE;
  const uint16_t keyType = type == 'C' ? NDX_KEY_CHARACTER : NDX_KEY_NUMERIC;
  int16_t status = NdxBuild(table, file, keyLength, owner.program, expression, keyType, nullptr);
  if (FileClose(file) != 0 && status == 0) status = NDX_ERR_WRITE;
  if (status == 0 && FileRename(built.c_str(), target.c_str()) != 0) status = NDX_ERR_CREATE;
  if (status != 0) {
    FileDelete(built.c_str());
    return status;
  }
  old.Close();
  return NdxOpen(table, fileName);
}

extern "C" int16_t NdxReindex(DbfTable* table, int16_t slot) {
  if (table->indexCount < 1 || slot < 0 || slot >= table->indexCount) return NDX_ERR_NOT_OPEN;
  NdxIndex& index = table->indexes[slot];
  if (index.indexFile == -1) return NDX_ERR_NOT_OPEN;
  NdxHeader old = index.header;
  // A key that reads a table closed since the index was attached cannot be
  // computed for any record: refused before the file changes.
  if (!ExprProgramTablesOpen(index.keyProgram)) return NDX_ERR_EXPRESSION;
  NdxHeader written;
  bool emptied = false;
  NdxForgetWalkMark(index.indexFile);  // the walk's copy of a leaf is of the old tree
  const int16_t status = NdxBuild(table, index.indexFile, old.keyLength, index.keyProgram,
                                  old.expression, old.keyType, &written, &emptied);
  if (status == 0) {
    index.header = written;
  } else if (emptied) {
    index.header.rootPage = 0;
    index.header.pageCount = 1;
  }
  return status;
}
