// Opens arbitrary bytes as a table and its memo file, in every open mode,
// walks it, reads every field with every field call and every memo with
// small and large buffers, searches every field with DbfLocate, and takes
// it as the source of DbfCreateFromExtended; then, on a copy, writes a
// record, appends one, rewrites a memo, marks and recalls a record, builds
// an index over it and closes; and packs another copy, copying the memo
// texts or not.  Checks on the way that every result is one the call may
// give, that the writes change no byte of the records they were not aimed
// at, nor any memo text out of their reach, that a pack keeps every
// unmarked record with its memo texts (or, failing, leaves both files as
// they were) and leaves no work file behind.
//
// Input: byte 0 chooses details of the writes and of the pack, bytes 1-2 (little-endian)
// the length of the table file; the table file follows, the memo file is
// the rest.  An input whose memo part is empty has no memo file.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "memo/dbt_format.h"
#include "tblkit32.h"

namespace {

std::string directory;

std::string PathOf(const char* name) { return directory + "/" + name; }

void Cleanup() {
  DbfCloseAll();
  for (const char* name : {"t.dbf", "t.dbt", "c.dbf", "c.dbt", "c.ndx", "p.dbf", "p.dbt", "e.dbf", "e.dbt"}) {
    std::remove(PathOf(name).c_str());
  }
  rmdir(directory.c_str());
}

void Setup() {
  char pattern[] = "/tmp/dbf_fuzzer.XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  directory = pattern;
  std::atexit(Cleanup);
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// The first `limit` bytes of a file (it may have grown far, sparsely).
std::vector<uint8_t> ReadPrefix(const std::string& path, size_t limit) {
  std::vector<uint8_t> bytes(limit);
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) abort();
  size_t done = 0;
  while (done < limit) {
    const ssize_t n = pread(fd, bytes.data() + done, limit - done, static_cast<off_t>(done));
    if (n < 0) abort();
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(done);
  return bytes;
}

bool IsOpenStatus(int16_t s) { return s == 0 || (s <= -50 && s >= -58) || s == -999; }

void Check(bool condition) {
  if (!condition) abort();
}

// Every field call on every field of the current record, and a few field
// numbers that name no field.
void ReadFields(DbfTable* t) {
  static char buffer[300];
  const int16_t count = FldCount(t);
  Check(count == t->fieldCount);
  for (int16_t f = -1; f <= count; ++f) {
    const bool valid = f >= 0 && f < count;
    Check(FldNRef(t, f) == (valid ? f : -1));
    Check((FldName(t, f, buffer) == 0) == valid);
    if (valid) {
      Check(std::strlen(buffer) <= 10);
      // A name of at most 10 characters finds its field, or an earlier one
      // whose name differs from it only in case.
      const int16_t found = FldRef(t, buffer);
      if (buffer[0] != '\0' && buffer[0] != ' ' && std::strlen(t->fields[f].name) <= 10) {
        Check(found >= 0 && found <= f);
      } else {
        Check(found >= -1 && found < count);
      }
    }
    (void)FldType(t, f);
    (void)FldWidth(t, f);
    (void)FldDecimals(t, f);
    char* p = FldPtr(t, f);
    Check((p != nullptr) == valid);
    if (valid) {
      Check(p >= t->recordBuffer + 1 && p + t->fields[f].width <= t->recordBuffer + t->recordLength);
      Check(FldCopy(t, f, buffer) == buffer);
      Check(std::strlen(buffer) <= static_cast<size_t>(t->fields[f].width));
    } else {
      Check(FldCopy(t, f, buffer) == nullptr);
    }
    (void)FldValue(t, f);
    const int16_t truth = FldTrue(t, f);
    Check(truth == 0 || truth == 1);
  }
  (void)DbfDeleted(t);
}

// MemoRead of every memo field of the current record with buffers of
// several sizes; each result must fit the buffer and end in a NUL inside it.
void ReadMemos(DbfTable* t) {
  static char buffer[32767 + 16];
  const int32_t record = DbfRecno(t);
  for (int16_t f = 0; f < t->fieldCount; ++f) {
    if (t->fields[f].type != 'M') continue;
    for (int16_t size : {int16_t{1}, int16_t{2}, int16_t{17}, int16_t{512}, int16_t{513}, int16_t{4096},
                         int16_t{32767}}) {
      std::memset(buffer, 0x55, sizeof buffer);
      const int16_t n = MemoRead(t, f, record, buffer, size);
      Check(n == -1 || n == -3 || n == -4 || (n >= 0 && n <= size));
      if (n >= 0 && n < size) Check(buffer[n] == '\0');
      if (n == size) Check(buffer[size - 1] == '\0');
      Check(static_cast<unsigned char>(buffer[size]) == 0x55);  // nothing past the buffer
    }
  }
  // Not a memo field, or no field at all.
  Check(MemoRead(t, -1, record, buffer, 10) == MEMO_ERR_NOT_MEMO);
  Check(MemoRead(t, t->fieldCount, record, buffer, 10) == MEMO_ERR_NOT_MEMO);
}

void Visit(DbfTable* t) {
  ReadFields(t);
  ReadMemos(t);
}

void Walk(DbfTable* t) {
  const int32_t count = DbfReccount(t);
  int16_t s = DbfTop(t);
  Check(s == 0 || s == -1);
  Visit(t);
  for (int i = 0; i < 40; ++i) {
    s = DbfSkip(t, 1);
    Check(s == 0 || s == DBF_EOF || s == -1);
    if (s != 0) break;
    Visit(t);
  }
  Visit(t);  // the blank image past the end
  s = DbfBottom(t);
  Check(s == 0 || s == -1);
  Visit(t);
  Check(DbfSkip(t, -3) <= DBF_EOF);
  Check(DbfSkip(t, INT32_MIN) <= DBF_EOF);
  Check(DbfSkip(t, INT32_MAX) <= DBF_EOF);
  const int32_t after = count < INT32_MAX ? count + 1 : count;
  for (int32_t r : {int32_t{0}, int32_t{1}, int32_t{2}, count, after, int32_t{-1}, INT32_MAX, INT32_MIN}) {
    const int32_t got = DbfGo(t, r);
    Check(got == r || got == -1);
    if (got == r && r != -1) {
      Check(r >= 1 && r <= count);
      Visit(t);
    }
    std::vector<char> record(static_cast<size_t>(t->recordLength));
    Check(DbfReadRec(t, r, record.data()) <= 0);
  }
  Check(DbfRecno(t) >= 1);
}

// A character, numeric or date field for an index key, or -1.
int16_t KeyField(const DbfTable* t) {
  for (int16_t f = 0; f < t->fieldCount; ++f) {
    const char type = t->fields[f].type;
    if ((type == 'C' || type == 'N' || type == 'F' || type == 'D') && t->fields[f].width > 0 &&
        t->fields[f].name[0] != '\0') {
      return f;
    }
  }
  return -1;
}

// Writes on the copy.  Returns the records written: their bytes may change.
std::vector<int32_t> WriteCopy(DbfTable* t, uint8_t choice) {
  std::vector<int32_t> touched;
  const int32_t count = DbfReccount(t);
  const int32_t target = count > 0 ? 1 + choice % count : 1;
  if (count > 0 && DbfGo(t, target) == target) {
    static const char* const texts[] = {"", "x", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "19991231"};
    for (int16_t f = 0; f < t->fieldCount; ++f) {
      const char type = t->fields[f].type;
      if (type == 'N' || type == 'F') {
        // Only a field too narrow for "-12" (the number with no decimals)
        // refuses it, and keeps its bytes.
        const double value = -12.5;
        const std::string before(FldPtr(t, f), static_cast<size_t>(t->fields[f].width));
        const int16_t r = FldReplace(t, f, &value);
        Check(r == 0 || (r == CVT_ERR_OVERFLOW && t->fields[f].width < 3 &&
                         before == std::string(FldPtr(t, f), before.size())));
        // Stored, it reads back rounded to the decimals that fit.
        if (r == 0) Check(FldValue(t, f) >= -13.0 && FldValue(t, f) <= -12.0);
      } else if (type == 'L') {
        const int16_t value = 1;
        Check(FldReplace(t, f, &value) == 0);
      } else if (type != 'M' || (choice & 4)) {  // memo fields mostly keep their block
        const int16_t r = FldReplace(t, f, texts[(f + choice) % 4]);
        Check(r == 0 || r == DBF_ERR_BAD_DATE || r == DBF_ERR_BAD_FIELD);
      }
    }
    Check(FldReplace(t, -1, "x") == DBF_ERR_BAD_FIELD);
    Check(DbfWriteRec(t, target) <= 0);
    touched.push_back(target);
  }
  // A memo, short or spanning blocks, on the written record.
  static std::string memo(1500, 'm');
  for (int16_t f = 0; f < t->fieldCount; ++f) {
    if (t->fields[f].type != 'M') continue;
    const int16_t length = (choice & 1) ? 5 : static_cast<int16_t>(memo.size());
    const int16_t r = MemoWrite(t, f, target, memo.c_str(), length);
    Check(r == length || r == -1 || r == -3 || r == -4);
    char back[2048];
    (void)MemoRead(t, f, target, back, sizeof back);
  }
  // Record and table locks over the counted records.
  for (int32_t r : {target, count, int32_t{0}}) {
    const int16_t locked = DbfLock(t, r);
    Check(locked == 0 || locked == DBF_ERR_FAILED || locked == DBF_ERR_LOCK_STATE || locked == DBF_ERR_BAD_RECNO);
    Check(DbfUnlock(t, r) <= 0);
  }
  if (count > 0) {
    Check(DbfDelete(t, target) <= 0);
    Check(DbfRecall(t, target) <= 0);
  }
  // An index over a key field, built and rebuilt (a table claiming many
  // records only when it has them: the build reads every one).
  if (const int16_t f = KeyField(t); f >= 0 && count <= 2000 && (choice & 2)) {
    const int16_t slot = NdxCreate(t, PathOf("c.ndx").c_str(), t->fields[f].name);
    if (slot >= 0) {
      Check(NdxKeyLen(t, slot) >= 0);
      Check(NdxReindex(t, slot) <= 0);
      Check(NdxClose(t, slot) == 0);
    }
  }
  const int32_t appended = DbfAppend(t);
  Check(appended == -1 || appended >= 1);
  if (appended > 0) Check(DbfWriteRec(t, appended) <= 0);
  Check(DbfWriteRec(t, 0) <= 0);
  return touched;
}

// The memo texts of records other than the written one that no write may
// reach: each lies below the next free block, ends in a terminator inside
// the file, and lies outside the blocks the written record's memos could be
// rewritten in place (at most 32,767 bytes of old text from their block,
// rounded up to blocks, or the new text where that is longer).
struct KeptMemo {
  int32_t record;
  int16_t field;
  std::string text;
};

int32_t GetI32(const uint8_t* p);

std::vector<KeptMemo> MemosOutOfReach(DbfTable* t, uint8_t choice, const uint8_t* memo, size_t memoSize) {
  std::vector<KeptMemo> kept;
  const int32_t count = DbfReccount(t);
  if (memoSize < 4 || count < 1) return kept;
  const int64_t next = GetI32(memo);
  const int32_t target = 1 + choice % count;
  if (DbfGo(t, target) != target) return kept;
  // Byte ranges the writes may touch.  One memo of the written record can be
  // rewritten inside the whole blocks its old text spans, or, in the last
  // block, over the new text's 1502 bytes; with several, each rewrite
  // changes what the next one finds, so each may span up to 32,767 bytes.
  std::vector<int64_t> blocks;
  for (int16_t f = 0; f < t->fieldCount; ++f) {
    if (t->fields[f].type != 'M') continue;
    const int64_t block = tblkit::DecodeMemoField(t->fieldPointers[f], t->fields[f].width);
    if (block > 0) blocks.push_back(block);
  }
  std::vector<std::pair<int64_t, int64_t>> reach;
  for (const int64_t block : blocks) {
    int64_t span = 32768 + 1502;
    if (blocks.size() == 1) {
      const int64_t from = block * 512;
      int64_t old = -1;  // the old text's length as the rewrite measures it
      for (int64_t at = from; at < static_cast<int64_t>(memoSize) && at < from + 32767; ++at) {
        if (memo[at] == 0x1A) {
          old = at - from;
          break;
        }
      }
      if (old < 0 && from + 32767 <= static_cast<int64_t>(memoSize)) old = 32767;
      span = block == next - 1 ? 1502 : (old <= 0 ? 0 : (old + 511) / 512 * 512);
    }
    reach.push_back({block * 512, block * 512 + span});
  }
  static char buffer[32767];
  for (int32_t r = 1; r <= std::min(count, 64); ++r) {
    if (r == target || DbfGo(t, r) != r) continue;
    for (int16_t f = 0; f < t->fieldCount; ++f) {
      if (t->fields[f].type != 'M') continue;
      const int64_t block = tblkit::DecodeMemoField(t->fieldPointers[f], t->fields[f].width);
      const int16_t n = MemoRead(t, f, r, buffer, sizeof buffer);
      if (block < 1 || n < 0 || n >= static_cast<int16_t>(sizeof buffer)) continue;
      const int64_t start = block * 512, end = start + n + 1;  // the text and its terminator
      if (end > next * 512 || end > static_cast<int64_t>(memoSize)) continue;
      bool reachable = false;
      for (const auto& [from, to] : reach) reachable = reachable || (start < to && from < end);
      if (!reachable) kept.push_back({r, f, std::string(buffer, static_cast<size_t>(n))});
    }
  }
  return kept;
}

void CheckMemosKept(DbfTable* t, const std::vector<KeptMemo>& kept) {
  static char buffer[32767];
  for (const KeptMemo& m : kept) {
    const int16_t n = MemoRead(t, m.field, m.record, buffer, sizeof buffer);
    Check(n >= 0 && std::string(buffer, static_cast<size_t>(n)) == m.text);
  }
}

int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The whole of a file, or nothing when there is none.
std::vector<uint8_t> ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  close(fd);
  return ReadPrefix(path, 1 << 24);
}

// DbfLocate from the top for every field: with the value record 1 holds
// (found at record 1 for text and logical fields when that record was read
// whole), and with field numbers and values that can never match.
void Locate(DbfTable* t) {
  const int32_t count = DbfReccount(t);
  std::vector<char> first(static_cast<size_t>(t->recordLength));
  for (int16_t f = 0; f < t->fieldCount; ++f) {
    if (DbfTop(t) != 0) return;
    const bool whole = DbfReadRec(t, 1, first.data()) == 0;
    const char type = t->fields[f].type;
    const std::string text(t->fieldPointers[f], static_cast<size_t>(t->fields[f].width));
    const double number = FldValue(t, f);
    const int16_t truth = FldTrue(t, f);
    const void* value = type == 'N' || type == 'F' ? static_cast<const void*>(&number)
                        : type == 'L' ? static_cast<const void*>(&truth)
                                      : static_cast<const void*>(text.c_str());
    const int32_t found = DbfLocate(t, f, value);
    Check(found == 0 || (found >= 1 && found <= count && DbfRecno(t) == found));
    if (whole && count > 0 && (type == 'C' || type == 'L')) Check(found == 1);
    if (type == 'M') Check(found == 0);
  }
  Check(DbfTop(t) <= 0);
  Check(DbfLocate(t, -1, "x") == 0);
  Check(DbfLocate(t, t->fieldCount, "x") == 0);
  if (t->fieldCount > 0) Check(DbfLocate(t, 0, nullptr) == 0);
}

bool SameIgnoringAsciiCase(const char* a, const char* b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (upper(*a) != upper(*b)) return false;
  }
  return *a == *b;
}

// The table as the source of a new table's fields: refused, or a table
// whose every field other tools can read.
void FromExtended(DbfTable* source) {
  DbfTable* made = DbfCreateFromExtended(PathOf("e.dbf").c_str(), source);
  if (made != nullptr) {
    for (int16_t f = 0; f < made->fieldCount; ++f) {
      const DbfFieldDesc& d = made->fields[f];
      Check(std::strchr("CNFDLM", d.type) != nullptr && d.type != '\0');
      Check(d.width >= 1 && d.width <= 255 && d.name[0] != '\0' && d.name[0] != ' ');
      // No two names that a lookup takes for one.
      for (int16_t g = 0; g < f; ++g) Check(!SameIgnoringAsciiCase(made->fields[g].name, d.name));
    }
    Check(DbfClose(made) == 0);
  }
  std::remove(PathOf("e.dbf").c_str());
  std::remove(PathOf("e.dbt").c_str());
}

// What a pack must keep of one unmarked record: its bytes other than the
// memo fields' block numbers, and its memo texts.
struct KeptRecord {
  std::string content;
  std::vector<std::string> memos;
};

// The unmarked records of a table of at most 2000 records, or false when a
// record or memo text cannot be read (the pack must then fail).
bool UnmarkedRecords(const std::string& path, std::vector<KeptRecord>* kept) {
  int16_t status = 0;
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_READONLY, &status);
  if (t == nullptr) return false;
  bool readable = DbfReccount(t) <= 2000;
  static char buffer[32767];
  std::vector<char> image(static_cast<size_t>(t->recordLength));
  for (int32_t r = 1; readable && r <= DbfReccount(t); ++r) {
    if (DbfReadRec(t, r, image.data()) != 0 || DbfGo(t, r) != r) {
      readable = false;
      break;
    }
    if (image[0] == '*') continue;
    KeptRecord k;
    k.content.assign(image.begin(), image.end());
    for (int16_t f = 0; f < t->fieldCount; ++f) {
      if (t->fields[f].type != 'M') continue;
      const size_t at = static_cast<size_t>(t->fieldPointers[f] - t->recordBuffer);
      k.content.replace(at, static_cast<size_t>(t->fields[f].width), static_cast<size_t>(t->fields[f].width), ' ');
      const int16_t n = MemoRead(t, f, r, buffer, sizeof buffer);
      if (n < 0 || n >= static_cast<int16_t>(sizeof buffer - 1)) readable = false;
      k.memos.emplace_back(buffer, static_cast<size_t>(std::max<int16_t>(n, 0)));
    }
    kept->push_back(std::move(k));
  }
  DbfClose(t);
  return readable;
}

bool WorkFileLeft() {
  DIR* d = opendir(directory.c_str());
  if (d == nullptr) abort();
  bool left = false;
  while (const dirent* e = readdir(d)) left = left || std::strncmp(e->d_name, "$$", 2) == 0;
  closedir(d);
  return left;
}

// DbfPack on a copy of the input.  Packed, the table holds exactly the
// unmarked records in order, each with its memo texts; refused, the table
// and memo file are byte for byte as they were.  No work file remains.
void PackCopy(const uint8_t* table, size_t tableSize, const uint8_t* memo, size_t memoSize, int16_t copyMemos) {
  WriteFile(PathOf("p.dbf"), table, tableSize);
  std::remove(PathOf("p.dbt").c_str());
  if (memoSize > 0) WriteFile(PathOf("p.dbt"), memo, memoSize);
  std::vector<KeptRecord> kept;
  const bool known = UnmarkedRecords(PathOf("p.dbf"), &kept);
  const int16_t packed = DbfPack(PathOf("p.dbf").c_str(), copyMemos);
  Check(packed <= 0);
  Check(!WorkFileLeft());
  if (packed != 0) {
    Check(ReadWhole(PathOf("p.dbf")) == std::vector<uint8_t>(table, table + tableSize));
    if (memoSize > 0) Check(ReadWhole(PathOf("p.dbt")) == std::vector<uint8_t>(memo, memo + memoSize));
    return;
  }
  if (!known) return;
  std::vector<KeptRecord> now;
  Check(UnmarkedRecords(PathOf("p.dbf"), &now));
  Check(now.size() == kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    Check(now[i].content == kept[i].content);
    Check(now[i].memos == kept[i].memos);
  }
}

int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// The bytes the writes may not change: the header's date (the write-back
// keeps the one read at open) and the header past the count, the
// descriptors, and every record counted at open but not written.
void CheckUntouched(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                    const std::vector<int32_t>& touched) {
  if (before.size() < 32) return;
  Check(after.size() >= before.size());
  Check(std::memcmp(before.data() + 1, after.data() + 1, 3) == 0);
  Check(std::memcmp(before.data() + 8, after.data() + 8, 24) == 0);
  const int64_t header = GetI16(before.data() + 8);
  const int64_t length = GetI16(before.data() + 10);
  const int64_t count = GetI32(before.data() + 4);
  const int64_t end = std::min<int64_t>(before.size(), header + std::max<int64_t>(count, 0) * length);
  for (int64_t at = 32; at < end; ++at) {
    bool inWritten = false;
    for (int32_t r : touched) {
      const int64_t start = header + (int64_t{r} - 1) * length;
      inWritten = inWritten || (at >= start && at < start + length);
    }
    if (!inWritten && before[at] != after[at]) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (directory.empty()) Setup();
  if (size < 3) return 0;
  const uint8_t choice = data[0];
  const size_t tableSize = std::min<size_t>(size - 3, static_cast<size_t>(data[1] | data[2] << 8));
  const uint8_t* table = data + 3;
  const uint8_t* memo = table + tableSize;
  const size_t memoSize = size - 3 - tableSize;

  WriteFile(PathOf("t.dbf"), table, tableSize);
  std::remove(PathOf("t.dbt").c_str());
  if (memoSize > 0) WriteFile(PathOf("t.dbt"), memo, memoSize);

  for (int16_t mode : {DBF_OPEN_READONLY, DBF_OPEN_SHARED, DBF_OPEN_EXCLUSIVE}) {
    int16_t status = 1;
    DbfTable* t = DbfOpen(PathOf("t.dbf").c_str(), mode, &status);
    Check(IsOpenStatus(status));
    Check((t != nullptr) == (status == 0));
    if (t == nullptr) return 0;
    Walk(t);
    if (mode == DBF_OPEN_SHARED) {
      Locate(t);
      FromExtended(t);
    }
    Check(DbfClose(t) == 0 || mode == DBF_OPEN_READONLY);
  }

  WriteFile(PathOf("c.dbf"), table, tableSize);
  std::remove(PathOf("c.dbt").c_str());
  if (memoSize > 0) WriteFile(PathOf("c.dbt"), memo, memoSize);
  std::remove(PathOf("c.ndx").c_str());
  int16_t status = 1;
  DbfTable* t = DbfOpen(PathOf("c.dbf").c_str(), DBF_OPEN_EXCLUSIVE, &status);
  if (t == nullptr) abort();  // it opened above
  const std::vector<KeptMemo> kept = MemosOutOfReach(t, choice, memo, memoSize);
  const std::vector<int32_t> touched = WriteCopy(t, choice);
  CheckMemosKept(t, kept);
  Walk(t);
  Check(DbfClose(t) <= 0);
  const std::vector<uint8_t> before(table, table + tableSize);
  CheckUntouched(before, ReadPrefix(PathOf("c.dbf"), tableSize), touched);
  // A pack syncs its new files, far slower than the rest: a quarter of the
  // inputs pack, bit 7 choosing whether the memo texts are copied.
  if ((choice & 0x60) == 0x60) PackCopy(table, tableSize, memo, memoSize, static_cast<int16_t>(choice >> 7));
  return 0;
}
