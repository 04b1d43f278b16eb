// Appending 10^5 records through DbfWriteRec(table, 0) with a controlling
// index created on the empty table, so that every key goes through key
// maintenance: random keys, and ever-increasing keys (numbers and dates of
// entry, the common case).  Each run reports the milliseconds of every
// block of 10^4 appends (block1_ms ... block10_ms), and the tree the appends
// grew: its depth (the root at 1), its pages and its leaves.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "os/coding.h"
#include "tblkit32.h"

namespace {

// Times blocks of appends to a table with an index on one field, then parses the finished index
// file to report the tree they left. The key kind passed by each benchmark selects both the
// indexed field and how AMOUNT is generated. The table is closed before the index file is read,
// and the results reach the report as counters.
constexpr int kBlocks = 10;
constexpr int kBlockRecords = 10000;

// Stays all zero when the index file cannot be opened or is shorter than 1024 bytes.
struct TreeShape {
  int depth = 0;
  int leaves = 0;
  int32_t pages = 0;
};

// Walks the index file from its root (every page once).
TreeShape Shape(const std::string& ndx) {
  TreeShape shape;
  FILE* f = std::fopen(ndx.c_str(), "rb");
  if (f == nullptr) return shape;
  std::vector<unsigned char> file;
  unsigned char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) file.insert(file.end(), chunk, chunk + n);
  std::fclose(f);
  if (file.size() < 1024) return shape;
  shape.pages = tblkit::GetI32(&file[4]);
  // An entry is a 4-byte child page, 4 further bytes and the key. With a key length of 10 the
  // stride is 18, and 28 entries fill a page exactly: 8 + 28 * 18 = 512.
  const uint32_t stride = tblkit::GetU16(&file[12]) + 8u;
  std::vector<std::pair<int32_t, int>> pending{{tblkit::GetI32(&file[0]), 1}};
  std::set<int32_t> seen;
  while (!pending.empty()) {
    const auto [page, depth] = pending.back();
    pending.pop_back();
    // Page 0 is the header, so child numbers start at 1, and a page must lie wholly inside the
    // file. The insert comes last so that only valid pages are recorded; a page met twice is
    // dropped, which also ends any cycle.
    if (page < 1 || static_cast<size_t>(page + 1) * 512 > file.size() || !seen.insert(page).second) continue;
    const unsigned char* p = &file[static_cast<size_t>(page) * 512];
    const uint32_t n = tblkit::GetU32(p);
    if (8 + n * stride > 512) continue;
    const int32_t cont = tblkit::GetI32(p + 4 + n * stride);
    // A leaf has 0 as its first child pointer. A page with no entries but a nonzero trailing
    // pointer still counts as interior, with one child.
    if (n == 0 ? cont == 0 : tblkit::GetI32(p + 4) == 0) {
      ++shape.leaves;
      shape.depth = std::max(shape.depth, depth);
      continue;
    }
    for (uint32_t e = 0; e < n; ++e) pending.emplace_back(tblkit::GetI32(p + 4 + e * stride), depth + 1);
    // An interior page has one child more than it has entries; the last pointer follows the final
    // entry.
    if (cont != 0) pending.emplace_back(cont, depth + 1);
  }
  return shape;
}

enum class Keys { kRandomNumeric, kIncreasingNumeric, kRandomCharacter };

void AppendWithIndex(benchmark::State& state, Keys keys) {
  char dir[] = "/tmp/tblkit-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dbf = std::string(dir) + "/A.DBF", ndx = std::string(dir) + "/A.NDX";
  std::mt19937 rng(77);
  for (auto _ : state) {
    DbfFieldDesc fields[2] = {};
    std::snprintf(fields[0].name, sizeof fields[0].name, "NAME");
    fields[0].type = 'C';
    fields[0].width = 10;
    std::snprintf(fields[1].name, sizeof fields[1].name, "AMOUNT");
    fields[1].type = 'N';
    fields[1].width = 12;
    int16_t status = -1;
    DbfTable* table = DbfCreate(dbf.c_str(), 2, fields, &status);
    if (table == nullptr ||
        NdxCreate(table, ndx.c_str(), keys == Keys::kRandomCharacter ? "NAME" : "AMOUNT") < 0) {
      state.SkipWithError("cannot create the table and its index");
      break;
    }
    // Restarts with each new table, so rising keys run from 1 to 100000.
    int64_t next = 0;
    for (int block = 1; block <= kBlocks; ++block) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kBlockRecords; ++i) {
        char name[16];
        // The name is drawn for every key kind, so filling it costs the same in each benchmark.
        for (int c = 0; c < 10; ++c) name[c] = static_cast<char>('A' + rng() % 26);
        name[10] = '\0';
        const double amount = keys == Keys::kIncreasingNumeric ? static_cast<double>(++next)
                                                                : static_cast<double>(rng() % 1000000000);
        FldReplace(table, 0, name);
        FldReplace(table, 1, &amount);
        if (DbfWriteRec(table, 0) != 0) state.SkipWithError("append failed");
      }
      // The block time includes generating the values and filling the fields as well as the
      // append.
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      state.counters["block" + std::to_string(block) + "_ms"] = took.count();
    }
    DbfClose(table);
    const TreeShape shape = Shape(ndx);
    state.counters["depth"] = shape.depth;
    state.counters["pages"] = shape.pages;
    state.counters["leaves"] = shape.leaves;
  }
  state.SetItemsProcessed(state.iterations() * kBlocks * kBlockRecords);
  std::remove(dbf.c_str());
  std::remove(ndx.c_str());
  rmdir(dir);
}

void BM_AppendRandomNumericKeys(benchmark::State& state) { AppendWithIndex(state, Keys::kRandomNumeric); }
void BM_AppendIncreasingNumericKeys(benchmark::State& state) {
  AppendWithIndex(state, Keys::kIncreasingNumeric);
}
void BM_AppendRandomCharacterKeys(benchmark::State& state) {
  AppendWithIndex(state, Keys::kRandomCharacter);
}

}  // namespace

// One iteration is already 100000 appends, and the counters are overwritten by each pass, so they
// describe this single run.
BENCHMARK(BM_AppendRandomNumericKeys)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendIncreasingNumericKeys)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendRandomCharacterKeys)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
