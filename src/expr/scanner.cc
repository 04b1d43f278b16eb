#include "expr/scanner.h"

#include <cstring>

#include "convert/convert.h"
#include "expr/compiler.h"
#include "expr/number_text.h"
#include "table/registry.h"

namespace tblkit {
namespace {

// Alias names are table base names as DbfHandle takes them.
constexpr int kMaxAliasName = 8;
// Field names as FldRef takes them.
constexpr int kMaxFieldName = 10;

// True when the text at p starts with `word` (upper case), ignoring case.
// The text is NUL-terminated, so a mismatch stops the comparison in time.
bool MatchWord(const char* p, const char* word) {
  for (; *word != '\0'; ++p, ++word) {
    if (CvtAsciiUpper(*p) != *word) return false;
  }
  return true;
}

int NameLength(const char* p) {
  const char* q = p;
  while (ExprIsNameChar(*q)) ++q;
  return static_cast<int>(q - p);
}

// Emits a field reference to `field` of `table`, which is the program's own
// table or one of its aliases.
bool EmitField(ExprCompiler* c, DbfTable* table, int16_t field) {
  if (table == c->tables[0]) return ExprEmitI32(c, field) && ExprEmitByte(c, kExprField);
  int slot = 1;
  while (slot < c->tableCount && c->tables[slot] != table) ++slot;
  if (slot == c->tableCount) {
    if (c->tableCount == kExprMaxTables) return false;
    c->tables[c->tableCount++] = table;
  }
  return ExprEmitI32(c, field) && ExprEmitByte(c, static_cast<uint8_t>(slot)) &&
         ExprEmitByte(c, kExprAliasField);
}

// Grouping: '(' has been consumed.
int16_t ScanGroup(ExprCompiler* c) {
  if (!ExprPush(c, kExprGroupMarker)) return EXPR_ERR_COMPILE;
  if (ExprParse(c) != 0) return EXPR_ERR_COMPILE;
  c->cursor = ExprSkipBlanks(c->cursor);
  if (*c->cursor != ')') return EXPR_ERR_COMPILE;
  ++c->cursor;
  ExprPop(c);
  return 0;
}

// A name at the cursor that is no function call: a field of the table, or of
// an alias.  Returns 1 when a field was emitted, 0 to go on with the cursor
// at the name (after an alias arrow, at the name after it), -1 to fail.
int ScanField(ExprCompiler* c, int length) {
  const char* name = c->cursor;
  DbfTable* table = c->table;
  if (name[length] == '-' && name[length + 1] == '>') {
    if (length > kMaxAliasName) return -1;
    char alias[kMaxAliasName + 1];
    std::memcpy(alias, name, static_cast<size_t>(length));
    alias[length] = '\0';
    table = DbfHandle(alias);
    if (table == nullptr) return -1;
    name += length + 2;
    c->cursor = name;
    length = NameLength(name);
  }
  if (length >= 1 && length <= kMaxFieldName) {
    char field[kMaxFieldName + 1];
    std::memcpy(field, name, static_cast<size_t>(length));
    field[length] = '\0';
    int16_t number = FldRef(table, field);
    if (number >= 0) {
      if (!EmitField(c, table, number)) return -1;
      c->cursor = name + length;
      return 1;
    }
  }
  return 0;
}

int16_t ScanNumber(ExprCompiler* c) {
  double value = 0.0;
  size_t used = ExprReadNumber(c->cursor, c->textEnd, &value);
  // A lone sign reads as 0, and stays for the operator scan: -X is 0-X.
  if (!ExprEmitNumber(c, used == 0 ? 0.0 : value)) return EXPR_ERR_COMPILE;
  c->cursor += used;
  return 0;
}

int16_t ScanString(ExprCompiler* c) {
  char quote = *c->cursor;
  const char* start = c->cursor + 1;
  const char* close = std::strchr(start, quote);
  if (close == nullptr) return EXPR_ERR_COMPILE;
  if (!ExprEmitString(c, start, static_cast<size_t>(close - start))) return EXPR_ERR_COMPILE;
  c->cursor = close + 1;
  return 0;
}

}  // namespace

int16_t ExprScanOperand(ExprCompiler* c) {
  c->cursor = ExprSkipBlanks(c->cursor);
  const char* p = c->cursor;
  if (*p == '(') {
    ++c->cursor;
    return ScanGroup(c);
  }
  if (*p == '.') {
    struct LogicalWord {
      const char* word;
      uint8_t code;
    };
    static constexpr LogicalWord kLogicalWords[] = {
        {".TRUE.", kExprTrue}, {".FALSE.", kExprFalse}, {".T.", kExprTrue}, {".F.", kExprFalse}};
    for (const LogicalWord& w : kLogicalWords) {
      if (MatchWord(p, w.word)) {
        c->cursor += std::strlen(w.word);
        return ExprEmitByte(c, w.code) ? 0 : EXPR_ERR_COMPILE;
      }
    }
    if (MatchWord(p, ".NOT.")) {
      c->cursor += 5;
      if (ExprScanOperand(c) != 0) return EXPR_ERR_COMPILE;
      return ExprEmitByte(c, kExprNot) ? 0 : EXPR_ERR_COMPILE;
    }
  }
  if (ExprIsNameChar(*p)) {
    int length = NameLength(p);
    if (*ExprSkipBlanks(p + length) == '(') return ExprCompileCall(c);
    int found = ScanField(c, length);
    if (found < 0) return EXPR_ERR_COMPILE;
    if (found > 0) return 0;
    p = c->cursor;
  }
  if (CvtIsDigit(*p) || *p == '-' || *p == '+') return ScanNumber(c);
  if (*p == '\'' || *p == '"') return ScanString(c);
  return EXPR_ERR_COMPILE;
}

int16_t ExprScanOperator(ExprCompiler* c, uint8_t* code) {
  const char* p = ExprSkipBlanks(c->cursor);
  c->cursor = p;
  if (ExprIsEndChar(*p)) return -2;
  uint8_t found;
  int length = 1;
  switch (*p) {
    case '+':
      found = kExprAdd;
      break;
    case '-':
      found = kExprSubtract;
      break;
    case '/':
      found = kExprDivide;
      break;
    case '^':
      found = kExprPower;
      break;
    case '#':
      found = kExprNotEqual;
      break;
    case '=':
      found = kExprEqual;
      break;
    case '$':
      found = kExprContains;
      break;
    case '*':
      if (p[1] == '*') {
        found = kExprPower;
        length = 2;
      } else {
        found = kExprMultiply;
      }
      break;
    case '<':
      if (p[1] == '=') {
        found = kExprLessEqual;
        length = 2;
      } else if (p[1] == '>') {
        found = kExprNotEqual;
        length = 2;
      } else {
        found = kExprLess;
      }
      break;
    case '>':
      if (p[1] == '=') {
        found = kExprGreaterEqual;
        length = 2;
      } else {
        found = kExprGreater;
      }
      break;
    case '.':
      if (MatchWord(p, ".AND.")) {
        found = kExprAnd;
        length = 5;
      } else if (MatchWord(p, ".OR.")) {
        found = kExprOr;
        length = 4;
      } else if (MatchWord(p, ".NOT.")) {
        found = kExprNot;
        length = 5;
      } else {
        return EXPR_ERR_COMPILE;
      }
      break;
    default:
      return EXPR_ERR_COMPILE;
  }
  c->cursor = p + length;
  *code = found;
  return 0;
}

int16_t ExprFunctionCode(const char* name, int16_t length) {
  struct Keyword {
    const char* name;
    uint8_t code;
  };
  static constexpr Keyword kKeywords[] = {
      {"STR", kFnStr},         {"VAL", kFnVal},           {"IIF", kFnIif},
      {"DEL", kFnDel},         {"DATE", kFnDate},         {"DTOC", kFnDtoc},
      {"DTOS", kFnDtos},       {"CTOD", kFnCtod},         {"TIME", kFnTime},
      {"RECNO", kFnRecno},     {"UPPER", kFnUpper},       {"SUBSTR", kFnSubstr},
      {"DELETED", kFnDeleted}, {"RECCOUNT", kFnReccount},
  };
  if (length < 1 || length > 8) return -1;
  for (const Keyword& k : kKeywords) {
    if (std::strlen(k.name) != static_cast<size_t>(length)) continue;
    int16_t i = 0;
    while (i < length && CvtAsciiUpper(name[i]) == k.name[i]) ++i;
    if (i == length) return k.code;
  }
  return -1;
}

}  // namespace tblkit
