// Evaluation of compiled key expressions for one record, the work an index
// build repeats for every record, for keys of the usual shapes.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTBLKIT_BUILD_BENCHMARKS=ON
//   ninja -C build-bench tblkit_bench && build-bench/bench/tblkit_bench --benchmark_filter=Expr
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "expr/expr.h"
#include "expr/key_program.h"
#include "tblkit32.h"

namespace {

// Times repeated evaluation of one compiled key expression against a record laid out in memory.
// The benchmark argument picks an entry of this list, which is compiled against a freshly created
// three-field table and also labels the result. Setup stays outside the timed loop, and a failed
// setup still reaches the cleanup below.
const char* const kKeys[] = {
    "NAME",
    "UPPER(NAME)",
    "DTOS(BIRTH)+STR(AMOUNT,10)",
    "IIF(DELETED(),'Z','A')+UPPER(SUBSTR(NAME,1,8))+STR(AMOUNT,10,2)",
    "AMOUNT*2+1",
};

void BM_ExprEvaluate(benchmark::State& state) {
  char dir[] = "/tmp/tblkit-expr-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  std::string path = std::string(dir) + "/T.DBF";
  DbfFieldDesc fields[3] = {};
  std::strcpy(fields[0].name, "NAME");
  fields[0].type = 'C';
  fields[0].width = 20;
  std::strcpy(fields[1].name, "AMOUNT");
  fields[1].type = 'N';
  fields[1].width = 10;
  fields[1].decimals = 2;
  std::strcpy(fields[2].name, "BIRTH");
  fields[2].type = 'D';
  fields[2].width = 8;
  int16_t status = 0;
  DbfTable* table = DbfCreate(path.c_str(), 3, fields, &status);
  KeyProgram* program = nullptr;
  if (table == nullptr || tblkit::ExprCompile(table, kKeys[state.range(0)], &program) < 0) {
    state.SkipWithError("setup failed");
  } else {
    // Blanks fill the tail of NAME, whose text covers 11 of its 20 bytes; the field pointers then
    // place each value directly.
    std::memset(table->recordBuffer, ' ', static_cast<size_t>(table->recordLength));
    std::memcpy(table->fieldPointers[0], "smith, john", 11);
    std::memcpy(table->fieldPointers[1], "   1234.50", 10);
    std::memcpy(table->fieldPointers[2], "19840229", 8);
    char key[100];
    for (auto _ : state) {
      // Set again on each pass, because the call receives its address rather than a copy.
      int16_t length = sizeof key;
      benchmark::DoNotOptimize(tblkit::ExprEvaluate(program, &length, key));
      benchmark::ClobberMemory();
    }
    state.SetLabel(kKeys[state.range(0)]);
  }
  tblkit::ExprFreeProgram(program);
  if (table != nullptr) DbfClose(table);
  std::remove(path.c_str());
  rmdir(dir);
}
// Arguments 0 to 4 index the five expressions, so this range must change along with the list.
BENCHMARK(BM_ExprEvaluate)->DenseRange(0, 4);

}  // namespace
