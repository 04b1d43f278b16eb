// Attaches arbitrary bytes as an index file to a fixed, valid table:
// NdxOpen, DbfSetIndex, NdxKeyLen, navigation through it, a record written
// back unchanged, records whose keys change and change back through key
// maintenance (which must leave a character index the whole-tree check
// finds sound still sound), a record appended through DbfWriteRec (whose
// key a sound character index must then hold, and which is walked both
// ways again), NdxReindex (which must then leave a sound index holding
// every record once, that NdxOpen accepts again), NdxCreate of a new index
// from the file's expression (refused, or sound likewise), NdxClose.  The same bytes
// are also decoded directly: the header, and every page through
// NdxPageView with the header's key length and with a few others.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "index/ndx_build.h"
#include "index/ndx_format.h"
#include "index/ndx_key.h"
#include "index/ndx_tree_check.h"
#include "index/ndx_walk.h"
#include "tblkit32.h"

namespace {

constexpr int32_t kRecords = 150;

DbfTable* table = nullptr;
std::string directory;
std::vector<unsigned char> pristine;  // the table file as Setup made it

std::string PathOf(const char* name) { return directory + "/" + name; }

void Check(bool condition) {
  if (!condition) abort();
}

DbfFieldDesc Field(const char* name, char type, int16_t width, int16_t decimals = 0) {
  DbfFieldDesc f{};
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  return f;
}

void Put(int16_t field, const std::string& text) {
  char* p = table->fieldPointers[field];
  const size_t width = static_cast<size_t>(table->fields[field].width);
  std::memset(p, ' ', width);
  std::memcpy(p, text.data(), std::min(text.size(), width));
}

std::vector<unsigned char> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const uint8_t* data, size_t size);

void Cleanup() {
  DbfCloseAll();
  for (const char* name : {"t.dbf", "t.dbt", "x.ndx", "y.ndx"}) std::remove(PathOf(name).c_str());
  rmdir(directory.c_str());
}

// 150 records: names with duplicates, numbers, dates (some blank), a wide
// text, a logical, one record marked deleted.
void Setup() {
  char pattern[] = "/tmp/ndx_fuzzer.XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  directory = pattern;
  std::atexit(Cleanup);
  const DbfFieldDesc fields[] = {Field("NAME", 'C', 10), Field("AGE", 'N', 5), Field("AMOUNT", 'N', 9, 2),
                                 Field("BORN", 'D', 8), Field("WIDE", 'C', 200), Field("OK", 'L', 1)};
  int16_t status = 0;
  table = DbfCreate(PathOf("t.dbf").c_str(), 6, fields, &status);
  if (table == nullptr) abort();
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  for (int32_t r = 1; r <= kRecords; ++r) {
    std::memset(table->recordBuffer, ' ', static_cast<size_t>(table->recordLength));
    std::string name;
    for (int i = 0; i < 6; ++i) name += static_cast<char>('A' + next() % 4);
    Put(0, r % 10 == 0 ? "SAME" : name);
    Put(1, std::to_string(static_cast<int>(next() % 200) - 50));
    Put(2, std::to_string(next() % 100000 / 100.0).substr(0, 9));
    if (r % 7 != 0) Put(3, std::to_string(19000101 + next() % 1200 * 100 + next() % 28));
    Put(4, std::string(200, static_cast<char>('a' + r % 26)));
    Put(5, r % 2 ? "T" : "F");
    if (r == 5) table->recordBuffer[0] = '*';
    if (DbfWriteRec(table, 0) != 0) abort();
  }
  if (DbfClose(table) != 0) abort();
  pristine = ReadFile(PathOf("t.dbf"));
  table = DbfOpen(PathOf("t.dbf").c_str(), DBF_OPEN_SHARED, &status);
  if (table == nullptr) abort();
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

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) abort();
  unsigned char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

volatile unsigned sink;

// Every accessor of every slot of a page, when the view accepts the page.
void ViewPage(const unsigned char* page, uint32_t keyLength) {
  tblkit::NdxPageView view(page, keyLength);
  if (!view.Valid()) return;
  Check(4 + view.Count() * tblkit::NdxStride(keyLength) + 4 <= tblkit::kNdxPageSize);
  unsigned sum = 0;
  for (uint32_t slot = 0; slot <= view.Count(); ++slot) sum += static_cast<unsigned>(view.Child(slot));
  for (uint32_t e = 0; e < view.Count(); ++e) {
    sum += static_cast<unsigned>(view.Record(e)) + view.IsInteriorEntry(e);
    const unsigned char* key = view.Key(e);
    for (uint32_t b = 0; b < keyLength; ++b) sum += key[b];
  }
  sum += static_cast<unsigned>(view.Continuation());
  sink = sum;
}

void DecodeDirectly(const uint8_t* data, size_t size) {
  if (size < tblkit::kNdxPageSize) return;
  NdxHeader header;
  tblkit::DecodeNdxHeader(data, &header);
  Check(std::memchr(header.expression, '\0', sizeof header.expression) != nullptr);
  const bool usable = tblkit::NdxHeaderIsUsable(header);
  if (usable) Check(tblkit::NdxStride(header.keyLength) <= tblkit::kNdxPageUsable);
  unsigned char encoded[tblkit::kNdxPageSize];
  tblkit::EncodeNdxHeader(header, encoded);
  for (size_t at = tblkit::kNdxPageSize; at + tblkit::kNdxPageSize <= size; at += tblkit::kNdxPageSize) {
    for (uint32_t keyLength : {uint32_t{header.keyLength}, 0u, 8u, 10u, 496u, 497u, 65535u}) {
      ViewPage(data + at, keyLength);
    }
  }
}

// A built file: a sound tree whose leaves hold every record once.
void CheckSound(const std::string& path) {
  const ndx_test::NdxWalk walk = ndx_test::WalkNdx(ReadFile(path));
  Check(walk.error.empty());
  Check(walk.leaves.size() == static_cast<size_t>(kRecords));
  std::vector<bool> seen(kRecords + 1, false);
  for (const ndx_test::LeafEntry& e : walk.leaves) {
    Check(e.record >= 1 && e.record <= kRecords && !seen[e.record]);
    seen[e.record] = true;
  }
}

// DbfSeek with keys around and between the table's, and odd ones.
void Search(uint16_t keyType) {
  static const std::string texts[] = {"", "A", "SAME", "BBBB", std::string(300, 'z'), "\xff"};
  static const double numbers[] = {0.0, -1e300, 42.0, 1e100, __builtin_nan("")};
  const bool character = keyType == NDX_KEY_CHARACTER;
  for (size_t i = 0; i < (character ? std::size(texts) : std::size(numbers)); ++i) {
    const int16_t r = character ? DbfSeek(table, texts[i].c_str()) : DbfSeek(table, &numbers[i]);
    Check(r == NDX_SEEK_EXACT || r == NDX_SEEK_PARTIAL || r == NDX_SEEK_AFTER || r == NDX_SEEK_EOF || r < 0);
    if (r >= 0) Check(DbfSkip(table, 1) <= DBF_EOF);
  }
}

// On a file the independent reader finds sound, whose records all exist and
// appear once each (an index position is a page and a record number):
// DbfTop and DbfSkip(1) visit its leaf entries in its order, also with a
// DbfGo to each record landed on, which leaves the index on that entry;
// DbfBottom and DbfSkip(-1) visit them in reverse, and a search for each
// character key without a NUL ends on the first entry holding it.
void CompareWithIndependentReader(const uint8_t* data, size_t size, int16_t slot) {
  const ndx_test::NdxWalk walk = ndx_test::WalkNdx(std::vector<unsigned char>(data, data + size), false);
  if (!walk.error.empty() || walk.leaves.empty() || walk.leaves.size() > 2000) return;
  const int32_t records = DbfReccount(table);
  std::vector<bool> seen(static_cast<size_t>(records) + 1, false);
  for (const ndx_test::LeafEntry& e : walk.leaves) {
    if (e.record < 1 || e.record > records || seen[e.record]) return;
    seen[e.record] = true;
  }
  const NdxIndex& index = table->indexes[slot];
  Check(DbfTop(table) == 0);
  for (size_t i = 0; i < walk.leaves.size(); ++i) {
    Check(index.entryRecord == walk.leaves[i].record && table->currentRecord == walk.leaves[i].record);
    Check(DbfGo(table, walk.leaves[i].record) == walk.leaves[i].record);
    Check(index.entryRecord == walk.leaves[i].record && index.currentPage == walk.leaves[i].page);
    Check(DbfSkip(table, 1) == (i + 1 < walk.leaves.size() ? 0 : DBF_EOF));
  }
  Check(DbfBottom(table) == 0);
  for (size_t i = walk.leaves.size(); i-- > 0;) {
    Check(index.entryRecord == walk.leaves[i].record);
    Check(DbfSkip(table, -1) == (i > 0 ? 0 : DBF_BOF));
  }
  if (walk.keyType != NDX_KEY_CHARACTER) return;
  for (size_t i = 0; i < walk.leaves.size(); ++i) {
    const std::string& key = walk.leaves[i].key;
    if (key.find('\0') != std::string::npos || (i > 0 && walk.leaves[i - 1].key == key)) continue;
    Check(DbfSeek(table, key.c_str()) == NDX_SEEK_EXACT);
    Check(index.entryRecord == walk.leaves[i].record);
  }
}

// Sound for key maintenance: what the whole-tree check accepts, for a
// character index (numeric keys may hold NaNs, which have no order).
bool SoundCharacterTree(const std::string& path) {
  const ndx_test::TreeCheck check = ndx_test::CheckTree(ReadFile(path), false);
  return check.error.empty() && check.keyType == NDX_KEY_CHARACTER;
}

// The entries of `record` in a sound tree.
size_t EntriesOf(const ndx_test::TreeCheck& check, int32_t record) {
  return static_cast<size_t>(std::count_if(check.entries.begin(), check.entries.end(),
                                           [record](const auto& e) { return e.second == record; }));
}

// Four records get other values in every field and then their own again,
// each change written through key maintenance; the table ends as it was,
// and a sound character index holds each of them once, or as often as it
// did before when that was more (a write removes one entry of the record).
void ChangeKeysAndBack() {
  const bool sound = SoundCharacterTree(PathOf("x.ndx"));
  const ndx_test::TreeCheck before = ndx_test::CheckTree(ReadFile(PathOf("x.ndx")), false);
  std::vector<char> saved(static_cast<size_t>(table->recordLength));
  for (int32_t record : {2, 10, 33, kRecords}) {
    Check(DbfGo(table, record) == record);
    std::memcpy(saved.data(), table->recordBuffer, saved.size());
    Put(0, "ZZ" + std::to_string(record));
    Put(1, std::to_string(record * 3 - 200));
    Put(2, "1234.56");
    Put(3, record % 2 ? "20240229" : "        ");
    Put(4, std::string(200, 'Q'));
    Check(DbfWriteRec(table, record) == 0);
    std::memcpy(table->recordBuffer, saved.data(), saved.size());
    Check(DbfWriteRec(table, record) == 0);
  }
  if (!sound) return;
  const ndx_test::TreeCheck after = ndx_test::CheckTree(ReadFile(PathOf("x.ndx")), false);
  Check(after.error.empty());
  for (int32_t record : {2, 10, 33, kRecords}) {
    const size_t held = EntriesOf(after, record);
    Check(held >= 1 && held <= std::max<size_t>(1, EntriesOf(before, record)));
  }
}

// A record appended through DbfWriteRec: a sound character index stays
// sound and holds it under its key.  The table then goes back to the 150
// records every input starts from, and the index file is attached again
// as the append left it (the slot's number is returned, or -1).
int16_t AppendAndRestore() {
  const bool sound = SoundCharacterTree(PathOf("x.ndx"));
  std::memset(table->recordBuffer, ' ', static_cast<size_t>(table->recordLength));
  Put(0, "APPENDED");
  Put(1, "7");
  Put(3, "20000101");
  Check(DbfWriteRec(table, 0) == 0);
  Check(DbfRecno(table) == kRecords + 1);
  if (sound) {
    const ndx_test::TreeCheck check = ndx_test::CheckTree(ReadFile(PathOf("x.ndx")), false);
    Check(check.error.empty());
    const NdxIndex& index = table->indexes[table->controllingIndex];
    std::string key(index.header.keyLength, '\0');
    tblkit::NdxCurrentRecordKey(&index, reinterpret_cast<unsigned char*>(key.data()));
    Check(std::count(check.entries.begin(), check.entries.end(), std::make_pair(key, kRecords + 1)) == 1);
  }
  const std::vector<unsigned char> now = ReadFile(PathOf("x.ndx"));
  CompareWithIndependentReader(now.data(), now.size(), table->controllingIndex);
  Check(DbfClose(table) == 0);
  WriteFile(PathOf("t.dbf"), pristine.data(), pristine.size());
  int16_t status = 0;
  table = DbfOpen(PathOf("t.dbf").c_str(), DBF_OPEN_SHARED, &status);
  Check(table != nullptr);
  return NdxOpen(table, PathOf("x.ndx").c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (table == nullptr) Setup();
  DecodeDirectly(data, size);
  WriteFile(PathOf("x.ndx"), data, size);

  const int16_t slot = NdxOpen(table, PathOf("x.ndx").c_str());
  Check(slot >= 0 || slot == NDX_ERR_READ || slot == NDX_ERR_OPEN || slot == DBF_ERR_NO_MEMORY);
  if (slot < 0) return 0;
  Check(tblkit::NdxHeaderIsUsable(table->indexes[slot].header));
  Check(DbfSetIndex(table, slot) == 0);
  const int16_t keyLength = NdxKeyLen(table, slot);
  Check(keyLength >= 0 && keyLength <= tblkit::kNdxMaxKeyLength);

  // Navigation through the index as it was read.
  Check(DbfTop(table) <= 0);
  for (int i = 0; i < 20; ++i) {
    const int16_t s = DbfSkip(table, 1);
    Check(s == 0 || s == DBF_BOF || s == DBF_EOF || s == -1);
    if (s != 0) break;
  }
  Check(DbfBottom(table) <= 0);
  Check(DbfSkip(table, -7) <= DBF_EOF);
  Check(DbfSkip(table, 1000) <= DBF_EOF);
  Check(DbfSkip(table, -1000) <= DBF_EOF);
  Search(table->indexes[slot].header.keyType);
  for (int32_t record : {1, 10, 77, kRecords}) {
    Check(DbfGo(table, record) == record);
    Check(DbfSkip(table, 1) <= DBF_EOF);
  }
  CompareWithIndependentReader(data, size, slot);
  Check(DbfGo(table, 3) == 3);
  // Writing the record back unchanged hands its key to key maintenance.
  Check(DbfWriteRec(table, 3) == 0);
  ChangeKeysAndBack();
  // Byte 9 of the header is not read either: it chooses an append.
  if (data[9] % 2 == 1 && AppendAndRestore() != slot) return 0;

  // Byte 8 of the header is never read: it chooses whether builds sort in
  // memory or spill runs of a few entries to the work file and merge them.
  static const uint32_t kRunEntries[] = {0, 7, 64, 149};
  tblkit::NdxSetBuildRunEntriesForTesting(kRunEntries[data[8] % 4]);
  const int16_t rebuilt = NdxReindex(table, slot);
  Check(rebuilt == 0 || rebuilt == DBF_ERR_NO_MEMORY);
  if (rebuilt == 0) {
    CheckSound(PathOf("x.ndx"));
    const int16_t again = NdxOpen(table, PathOf("x.ndx").c_str());
    Check(again >= 0);
    Check(NdxKeyLen(table, again) == keyLength);
    Check(DbfTop(table) <= 0);
    Check(NdxClose(table, again) == 0);
  }
  // A new index from the file's expression: refused, or sound.
  const std::string expression = table->indexes[slot].header.expression;
  const int16_t created = NdxCreate(table, PathOf("y.ndx").c_str(), expression.c_str());
  Check(created >= 0 || created == NDX_ERR_KEY_TYPE || created == NDX_ERR_EXPRESSION ||
        created == DBF_ERR_NO_MEMORY);
  if (created >= 0) {
    CheckSound(PathOf("y.ndx"));
    Check(NdxClose(table, created) == 0);
  }
  tblkit::NdxSetBuildRunEntriesForTesting(0);
  Check(NdxClose(table, slot) == 0);
  Check(NdxClose(table, slot) == NDX_ERR_NOT_OPEN);
  return 0;
}
