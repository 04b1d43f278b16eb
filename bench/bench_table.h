// The tables the benchmarks run over: NAME C(10) and AMOUNT N(10,2) with
// random values (fixed seed), written once per record count into a
// temporary directory that is removed at exit.
#ifndef TBLKIT_BENCH_BENCH_TABLE_H
#define TBLKIT_BENCH_BENCH_TABLE_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "os/coding.h"

namespace bench {

// The tables made for the run, removed with their directories at exit.
struct MadeTables {
  std::string path[2];
  ~MadeTables() {
    for (const std::string& p : path) {
      if (p.empty()) continue;
      std::remove(p.c_str());
      rmdir(p.substr(0, p.rfind('/')).c_str());
    }
  }
};

// The path of the table of `records` records (10^5 or 10^6).
inline std::string TablePath(int64_t records) {
  char dir[] = "/tmp/tblkit-bench-XXXXXX";
  static MadeTables made;
  const int which = records > 100000 ? 1 : 0;
  if (!made.path[which].empty()) return made.path[which];
  if (mkdtemp(dir) == nullptr) return "";
  std::string path = std::string(dir) + "/T.DBF";
  FILE* f = std::fopen(path.c_str(), "wb");
  unsigned char header[32 + 64 + 1] = {};
  header[0] = 0x03;
  tblkit::PutU32(header + 4, static_cast<uint32_t>(records));
  tblkit::PutU16(header + 8, sizeof header);
  tblkit::PutU16(header + 10, 21);
  std::memcpy(header + 32, "NAME", 4);
  header[32 + 11] = 'C';
  header[32 + 16] = 10;
  std::memcpy(header + 64, "AMOUNT", 6);
  header[64 + 11] = 'N';
  header[64 + 16] = 10;
  header[64 + 17] = 2;
  header[96] = 0x0D;
  std::fwrite(header, 1, sizeof header, f);
  std::mt19937 rng(1000003);
  char record[22];
  for (int64_t i = 0; i < records; ++i) {
    record[0] = ' ';
    for (int c = 0; c < 10; ++c) record[1 + c] = static_cast<char>('A' + rng() % 26);
    std::snprintf(record + 11, 11, "%10.2f", static_cast<double>(rng() % 2000001) / 100 - 10000);
    std::fwrite(record, 1, 21, f);
  }
  std::fputc(0x1A, f);
  std::fclose(f);
  made.path[which] = path;
  return path;
}

}  // namespace bench

#endif  // TBLKIT_BENCH_BENCH_TABLE_H
