// Index builds over 10^5 and 10^6 records, next to the in-memory sort of the
// same work entries they contain, so that the cost of a build can be read as
// a multiple of that sort.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTBLKIT_BUILD_BENCHMARKS=ON
//   ninja -C build-bench tblkit_bench && build-bench/bench/tblkit_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_table.h"
#include "index/ndx_build.h"
#include "index/ndx_work.h"
#include "os/coding.h"
#include "tblkit32.h"

namespace {

void BuildIndex(benchmark::State& state, const char* expression) {
  const std::string path = bench::TablePath(state.range(0));
  int16_t status = -1;
  DbfTable* table = DbfOpen(path.c_str(), DBF_OPEN_SHARED, &status);
  const std::string ndx = path.substr(0, path.size() - 4) + ".NDX";
  if (table == nullptr || NdxCreate(table, ndx.c_str(), expression) != 0) {
    state.SkipWithError("cannot create the index");
    return;
  }
  for (auto _ : state) {
    if (NdxReindex(table, 0) != 0) state.SkipWithError("rebuild failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  DbfClose(table);
  std::remove(ndx.c_str());
}

void BM_BuildCharacterIndex(benchmark::State& state) { BuildIndex(state, "NAME"); }
// The same build with runs of 65536 entries spilled to the work file and
// merged, as a table too large for the build's memory budget is built.
void BM_BuildCharacterIndexSpilled(benchmark::State& state) {
  tblkit::NdxSetBuildRunEntriesForTesting(65536);
  BuildIndex(state, "NAME");
  tblkit::NdxSetBuildRunEntriesForTesting(0);
}
void BM_BuildNumericIndex(benchmark::State& state) { BuildIndex(state, "AMOUNT"); }

// The baseline: sorting the work entries of a 10-byte character key, as the
// build does once it has them in memory.
void BM_SortCharacterEntries(benchmark::State& state) {
  const auto order = tblkit::NdxMakeWorkOrder(10, NDX_KEY_CHARACTER);
  const auto n = static_cast<uint32_t>(state.range(0));
  std::vector<unsigned char> entries(static_cast<size_t>(n) * order.entryBytes);
  std::mt19937 rng(1000003);
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char* e = entries.data() + static_cast<size_t>(i) * order.entryBytes;
    for (int c = 0; c < 10; ++c) e[c] = static_cast<unsigned char>('A' + rng() % 26);
    tblkit::PutU32(e + 10, i + 1);
  }
  std::vector<unsigned char> work(entries.size());
  for (auto _ : state) {
    state.PauseTiming();
    work = entries;
    state.ResumeTiming();
    tblkit::NdxSortEntries(work.data(), n, order);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_SortCharacterEntries)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCharacterIndex)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCharacterIndexSpilled)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNumericIndex)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
