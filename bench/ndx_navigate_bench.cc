// Key search and ordered navigation on a table of 10^6 records indexed by a
// 10-byte NAME: 10^5 DbfSeek calls, each reading the record it finds, and a
// whole DbfSkip(1) walk in key order beside the same walk in record order.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTBLKIT_BUILD_BENCHMARKS=ON
//   ninja -C build-bench tblkit_bench && build-bench/bench/tblkit_bench --benchmark_filter=Seek\|Walk
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_table.h"
#include "tblkit32.h"

namespace {

constexpr int64_t kRecords = 1000000;
constexpr int kSeeks = 100000;

// The table of 10^6 records with its NAME index built once, controlling.
struct IndexedTable {
  DbfTable* table = nullptr;
  std::string ndx;
  std::vector<std::string> names;  // every record's NAME, by record number - 1

  IndexedTable() {
    const std::string path = bench::TablePath(kRecords);
    int16_t status = -1;
    table = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
    if (table == nullptr) return;
    for (int32_t r = 1; r <= kRecords; ++r) {
      DbfGo(table, r);
      names.emplace_back(table->recordBuffer + 1, 10);
    }
    ndx = path.substr(0, path.size() - 4) + "N.NDX";
    if (NdxCreate(table, ndx.c_str(), "NAME") != 0) {
      DbfClose(table);
      table = nullptr;
    }
  }
  ~IndexedTable() {
    if (table != nullptr) DbfClose(table);
    if (!ndx.empty()) std::remove(ndx.c_str());
  }
};

IndexedTable& Indexed() {
  static IndexedTable t;
  return t;
}

// 10^5 searches for names of records chosen at random; each positions the
// table on the record found and reads it.
void BM_SeekNameAndReadRecord(benchmark::State& state) {
  IndexedTable& t = Indexed();
  if (t.table == nullptr) return state.SkipWithError("cannot build the index");
  std::mt19937 rng(77);
  std::vector<const char*> keys;
  for (int i = 0; i < kSeeks; ++i) keys.push_back(t.names[rng() % t.names.size()].c_str());
  for (auto _ : state) {
    for (const char* key : keys) {
      if (DbfSeek(t.table, key) != NDX_SEEK_EXACT) return state.SkipWithError("key not found");
      benchmark::DoNotOptimize(t.table->recordBuffer[1]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

// The whole table with DbfSkip(1) from DbfTop: in key order through the
// index (argument 1) or in record order (argument 0).
void BM_WalkWholeTable(benchmark::State& state) {
  IndexedTable& t = Indexed();
  if (t.table == nullptr) return state.SkipWithError("cannot build the index");
  DbfSetIndex(t.table, 0);
  if (state.range(0) == 0) t.table->controllingIndex = -1;  // natural order
  for (auto _ : state) {
    int64_t n = 0;
    for (int16_t r = DbfTop(t.table); r == 0; r = DbfSkip(t.table, 1)) ++n;
    if (n != kRecords) return state.SkipWithError("walk did not visit every record");
  }
  DbfSetIndex(t.table, 0);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(BM_SeekNameAndReadRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkWholeTable)->ArgName("indexed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
