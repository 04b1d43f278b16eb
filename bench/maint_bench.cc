// Maintenance over the tables of 10^5 and 10^6 records: a pack that drops
// every third record (a copy of the table is marked and packed each time),
// and a sequential search that reads every record to find nothing.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTBLKIT_BUILD_BENCHMARKS=ON
//   ninja -C build-bench tblkit_bench && build-bench/bench/tblkit_bench
//   --benchmark_filter=Pack\|Locate
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_table.h"
#include "tblkit32.h"

namespace {

// The bytes of the table of `records` records with every third one marked.
std::vector<char> MarkedImage(int64_t records) {
  std::ifstream in(bench::TablePath(records), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t header = 32 + 64 + 1, length = 21;
  for (int64_t r = 0; r < records; r += 3) bytes[header + static_cast<size_t>(r) * length] = '*';
  return bytes;
}

void BM_PackDroppingEveryThirdRecord(benchmark::State& state) {
  const int64_t records = state.range(0);
  const std::vector<char> image = MarkedImage(records);
  const std::string base = bench::TablePath(records);
  const std::string path = base.substr(0, base.size() - 5) + "P.DBF";
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
    state.ResumeTiming();
    if (DbfPack(path.c_str(), 0) != 0) state.SkipWithError("DbfPack failed");
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * records);
}

void BM_LocateReadingEveryRecord(benchmark::State& state) {
  const int64_t records = state.range(0);
  DbfTable* table = DbfOpen(bench::TablePath(records).c_str(), DBF_OPEN_READONLY, nullptr);
  if (table == nullptr) {
    state.SkipWithError("DbfOpen failed");
    return;
  }
  for (auto _ : state) {
    DbfTop(table);
    benchmark::DoNotOptimize(DbfLocate(table, 0, "no such na"));
  }
  DbfClose(table);
  state.SetItemsProcessed(state.iterations() * records);
}

}  // namespace

BENCHMARK(BM_PackDroppingEveryThirdRecord)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateReadingEveryRecord)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
