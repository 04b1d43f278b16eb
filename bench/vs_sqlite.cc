// The everyday operations over this library and, in the same run, over
// SQLite, on a table of NAME C(10), BORN D(8), AMOUNT N(10,2) (in SQLite:
// TEXT, TEXT, REAL), printing the time per record of each, their ratio, the
// goal for that ratio and the system calls per record: appends to a shared
// and an exclusive table, a DbfSkip scan, an index build, DbfSeek with the
// record read, and appends with a controlling index under random and under
// rising keys.
//
//   tblkit_vs_sqlite [--records N[,N...]] [--reps R] [--case NAME[,NAME...]] [--dir DIR]
//                    [--side both|ours|sqlite]
//
// Defaults: 100000 and 1000000 records, the best of 3 runs, every case, a
// fresh directory under /tmp, both sides.  `--side ours` runs this library
// alone, for `strace -c -f` or callgrind to count its calls and instructions
// (the tables the read cases use are still loaded).  SQLite runs with
// synchronous=OFF (this library never forces data to the disk either).
// Beside a shared table, whose every write is visible to other processes
// when it returns, SQLite commits each insert in WAL mode, the same
// guarantee; its load in one transaction, its fastest way, is shown in the
// note.  Beside an exclusive table SQLite loads in one transaction with
// locking_mode=EXCLUSIVE.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "syscall_count.h"
#include "tblkit32.h"

namespace {

struct Row {
  char name[11];
  char born[9];
  double amount;
};

// Rows of random names (or, with `rising`, names that grow with the row
// number), dates and amounts; the seed is fixed so runs compare.
std::vector<Row> MakeRows(int64_t count, bool rising) {
  std::mt19937 rng(1000003);
  std::vector<Row> rows(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    Row& r = rows[static_cast<size_t>(i)];
    if (rising) {
      int64_t v = i;
      for (int c = 9; c >= 0; --c, v /= 10) r.name[c] = static_cast<char>('0' + v % 10);
      r.name[10] = '\0';
    } else {
      for (int c = 0; c < 10; ++c) r.name[c] = static_cast<char>('A' + rng() % 26);
      r.name[10] = '\0';
    }
    std::snprintf(r.born, sizeof r.born, "%04u%02u%02u", 1900 + static_cast<unsigned>(rng() % 200),
                  1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28));
    r.amount = static_cast<double>(rng() % 2000001) / 100 - 10000;
  }
  return rows;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "tblkit_vs_sqlite: %s\n", what.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Measuring

bench::SyscallCount* g_calls = nullptr;

enum class Side { kOurs, kSqlite };
bool g_runOurs = true, g_runSqlite = true;

struct Measured {
  double seconds = NAN;  // NAN: not run
  int64_t calls = -1;
};

// Runs `prepare` (not measured) and then `run` `reps` times; keeps the
// fastest run, after which `fastest` (when given) runs.  A side left out by
// --side is not run.
Measured Best(Side side, int reps, const std::function<void()>& prepare, const std::function<void()>& run,
              const std::function<void()>& fastest = nullptr) {
  Measured best;
  if (!(side == Side::kOurs ? g_runOurs : g_runSqlite)) return best;
  best.seconds = 1e300;
  for (int i = 0; i < reps; ++i) {
    prepare();
    g_calls->Start();
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto stop = std::chrono::steady_clock::now();
    const int64_t calls = g_calls->Stop();
    const double s = std::chrono::duration<double>(stop - start).count();
    if (s < best.seconds) {
      best = Measured{s, calls};
      if (fastest) fastest();
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// This library

const DbfFieldDesc kFields[] = {{"NAME", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {"AMOUNT", 'N', 10, 2}};

DbfTable* CreateTable(const std::string& path, int16_t mode) {
  int16_t status = 0;
  DbfTable* t = DbfCreate(path.c_str(), 3, kFields, &status);
  if (t == nullptr) Fail("DbfCreate " + path + ": " + std::to_string(status));
  if (mode == DBF_OPEN_SHARED) return t;
  DbfClose(t);
  t = DbfOpen(path.c_str(), mode, &status);
  if (t == nullptr) Fail("DbfOpen " + path + ": " + std::to_string(status));
  return t;
}

DbfTable* OpenTable(const std::string& path, int16_t mode) {
  int16_t status = 0;
  DbfTable* t = DbfOpen(path.c_str(), mode, &status);
  if (t == nullptr) Fail("DbfOpen " + path + ": " + std::to_string(status));
  return t;
}

void PutRow(DbfTable* t, const Row& r) {
  if (FldReplace(t, 0, r.name) != 0 || FldReplace(t, 1, r.born) != 0 || FldReplace(t, 2, &r.amount) != 0) {
    Fail("FldReplace");
  }
}

// Appends rows [from, to) through DbfWriteRec(table, 0).
void OursAppendRows(DbfTable* t, const std::vector<Row>& rows, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    PutRow(t, rows[i]);
    if (DbfWriteRec(t, 0) != 0) Fail("DbfWriteRec");
  }
}

// Reads every record in natural order, three fields each; returns the sum
// of the amounts so that nothing is optimized away.
double OursScan(DbfTable* t, int64_t expected) {
  char name[11], born[9];
  double sum = 0;
  int64_t seen = 0;
  if (DbfTop(t) != 0) Fail("DbfTop");
  do {
    FldCopy(t, 0, name);
    FldCopy(t, 1, born);
    sum += FldValue(t, 2);
    ++seen;
  } while (DbfSkip(t, 1) == 0);
  if (seen != expected) Fail("scan saw " + std::to_string(seen) + " records");
  return sum;
}

// ---------------------------------------------------------------------------
// SQLite

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string e = error != nullptr ? error : "?";
    sqlite3_free(error);
    Fail(std::string(sql) + ": " + e);
  }
}

sqlite3* OpenDb(const std::string& path, bool exclusive) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open " + path);
  Exec(db, "PRAGMA synchronous=OFF");
  if (exclusive) Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
  return db;
}

// With `wal`, the database is in WAL mode, for inserts committed one by one.
sqlite3* CreateDb(const std::string& path, bool exclusive, bool wal = false) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  sqlite3* db = OpenDb(path, exclusive);
  if (wal) Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "CREATE TABLE t(name TEXT, born TEXT, amount REAL)");
  return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Fail(std::string("prepare ") + sql);
  return s;
}

void SqliteInsertRows(sqlite3* db, const std::vector<Row>& rows, size_t from, size_t to) {
  sqlite3_stmt* insert = Prepare(db, "INSERT INTO t VALUES(?1, ?2, ?3)");
  for (size_t i = from; i < to; ++i) {
    sqlite3_bind_text(insert, 1, rows[i].name, 10, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, rows[i].born, 8, SQLITE_STATIC);
    sqlite3_bind_double(insert, 3, rows[i].amount);
    if (sqlite3_step(insert) != SQLITE_DONE) Fail("INSERT");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

double SqliteScan(sqlite3* db, int64_t expected, const char* sql = "SELECT name, born, amount FROM t") {
  sqlite3_stmt* select = Prepare(db, sql);
  char name[11], born[9];
  double sum = 0;
  int64_t seen = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    std::memcpy(name, sqlite3_column_text(select, 0), 10);
    std::memcpy(born, sqlite3_column_text(select, 1), 8);
    sum += sqlite3_column_double(select, 2);
    ++seen;
  }
  sqlite3_finalize(select);
  if (seen != expected) Fail("SQLite scan saw " + std::to_string(seen) + " rows");
  return sum;
}

// ---------------------------------------------------------------------------
// The cases

struct Line {
  std::string operation;
  int64_t records = 0;
  int64_t ops = 0;  // the per-op figures divide by this
  Measured ours, sqlite;
  double goal = 0;  // the ratio to reach; 0 for none
  std::string note;
};

struct Context {
  std::string dir;
  int64_t records;
  int reps;
  std::vector<Row> rows;
  // The shared-append case leaves its table and database for the read cases.
  bool loaded = false;
  std::vector<Row> risingRows;  // made when a case needs them
};

std::string TablePath(const Context& c, const char* name) { return c.dir + "/" + name + ".DBF"; }
std::string DbPath(const Context& c, const char* name) { return c.dir + "/" + name + ".db"; }

// SQLite beside a write case: for a shared table each insert committed on
// its own in WAL mode (the anchor), and the load in one transaction for the
// note; for an exclusive table the load in one transaction alone.
Measured SqliteWrites(Context& c, const char* name, const std::vector<Row>& rows, bool exclusive,
                      bool indexed, std::string* note) {
  auto measure = [&](bool eachCommitted) {
    sqlite3* db = nullptr;
    return Best(
        Side::kSqlite, c.reps,
        [&] {
          db = CreateDb(DbPath(c, name), exclusive, eachCommitted);
          if (indexed) Exec(db, "CREATE INDEX i ON t(name)");
        },
        [&] {
          if (!eachCommitted) Exec(db, "BEGIN");
          SqliteInsertRows(db, rows, 0, rows.size());
          if (!eachCommitted) Exec(db, "COMMIT");
          sqlite3_close(db);
        });
  };
  if (exclusive) return measure(false);
  const Measured load = measure(false);
  if (!std::isnan(load.seconds)) {
    char text[64];
    std::snprintf(text, sizeof text, "SQLite in 1 txn %.3f us", load.seconds * 1e6 / static_cast<double>(rows.size()));
    *note += text;
  }
  return measure(true);
}

Line CaseAppend(Context& c, bool exclusive) {
  const char* name = exclusive ? "APPX" : "APPS";
  const int16_t mode = exclusive ? DBF_OPEN_EXCLUSIVE : DBF_OPEN_SHARED;
  Line line{exclusive ? "append, exclusive table" : "append, shared table", c.records, c.records, {}, {},
            1.0, ""};
  DbfTable* t = nullptr;
  line.ours = Best(
      Side::kOurs, c.reps, [&] { t = CreateTable(TablePath(c, name), mode); },
      [&] {
        OursAppendRows(t, c.rows, 0, c.rows.size());
        if (DbfClose(t) != 0) Fail("DbfClose");
      });
  line.sqlite = SqliteWrites(c, name, c.rows, exclusive, false, &line.note);
  if (!exclusive && g_runOurs && g_runSqlite) c.loaded = true;
  return line;
}

// The table and the database the read cases use (of the sides that run),
// unless the shared-append case left them.
void Load(Context& c) {
  if (c.loaded) return;
  if (g_runOurs) {
    DbfTable* t = CreateTable(TablePath(c, "APPS"), DBF_OPEN_SHARED);
    OursAppendRows(t, c.rows, 0, c.rows.size());
    if (DbfClose(t) != 0) Fail("DbfClose");
  }
  if (g_runSqlite) {
    sqlite3* db = CreateDb(DbPath(c, "APPS"), false);
    Exec(db, "BEGIN");
    SqliteInsertRows(db, c.rows, 0, c.rows.size());
    Exec(db, "COMMIT");
    sqlite3_close(db);
  }
  c.loaded = true;
}

Line CaseScan(Context& c, int16_t mode) {
  Load(c);
  const bool exclusive = mode == DBF_OPEN_EXCLUSIVE;
  Line line{exclusive ? "DbfSkip scan, 3 fields, exclusive" : "DbfSkip scan, 3 fields, shared", c.records,
            c.records, {}, {}, 0.5, ""};
  double ours = 0, theirs = 0;
  if (g_runOurs) {
    DbfTable* t = OpenTable(TablePath(c, "APPS"), mode);
    line.ours = Best(Side::kOurs, c.reps, [] {}, [&] { ours = OursScan(t, c.records); });
    DbfClose(t);
  }
  if (g_runSqlite) {
    sqlite3* db = OpenDb(DbPath(c, "APPS"), exclusive);
    line.sqlite = Best(Side::kSqlite, c.reps, [] {}, [&] { theirs = SqliteScan(db, c.records); });
    sqlite3_close(db);
  }
  if (g_runOurs && g_runSqlite && std::abs(ours - theirs) > 1e-6 * std::abs(theirs) + 1) {
    Fail("the scans disagree");
  }
  return line;
}

// The same scan in key order: DbfSkip(1) through a controlling index on
// NAME of a shared table, beside SELECT ... ORDER BY name over an index.
Line CaseKeyOrderScan(Context& c) {
  Load(c);
  Line line{"DbfSkip scan in key order, shared", c.records, c.records, {}, {}, 0.5, ""};
  double ours = 0, theirs = 0;
  if (g_runOurs) {
    DbfTable* t = OpenTable(TablePath(c, "APPS"), DBF_OPEN_SHARED);
    const std::string ndx = c.dir + "/ORDER.NDX";
    if (NdxCreate(t, ndx.c_str(), "NAME") < 0) Fail("NdxCreate");
    line.ours = Best(Side::kOurs, c.reps, [] {}, [&] { ours = OursScan(t, c.records); });
    DbfClose(t);
    std::remove(ndx.c_str());
  }
  if (g_runSqlite) {
    sqlite3* db = OpenDb(DbPath(c, "APPS"), false);
    Exec(db, "CREATE INDEX IF NOT EXISTS byname ON t(name)");
    line.sqlite = Best(Side::kSqlite, c.reps, [] {},
                       [&] { theirs = SqliteScan(db, c.records, "SELECT name, born, amount FROM t ORDER BY name"); });
    Exec(db, "DROP INDEX byname");
    sqlite3_close(db);
  }
  if (g_runOurs && g_runSqlite && std::abs(ours - theirs) > 1e-6 * std::abs(theirs) + 1) {
    Fail("the scans disagree");
  }
  return line;
}

Line CaseIndexBuild(Context& c) {
  Load(c);
  Line line{"index build on NAME", c.records, c.records, {}, {}, 0.2, ""};
  if (g_runOurs) {
    DbfTable* t = OpenTable(TablePath(c, "APPS"), DBF_OPEN_SHARED);
    const std::string ndx = c.dir + "/NAME.NDX";
    line.ours = Best(
        Side::kOurs, c.reps, [&] { std::remove(ndx.c_str()); },
        [&] {
          if (NdxCreate(t, ndx.c_str(), "NAME") < 0) Fail("NdxCreate");
        });
    DbfClose(t);
  }
  if (g_runSqlite) {
    sqlite3* db = OpenDb(DbPath(c, "APPS"), false);
    line.sqlite = Best(
        Side::kSqlite, c.reps, [&] { Exec(db, "DROP INDEX IF EXISTS i"); },
        [&] { Exec(db, "CREATE INDEX i ON t(name)"); });
    Exec(db, "DROP INDEX IF EXISTS i");
    sqlite3_close(db);
  }
  return line;
}

// 10^5 (at most the table's size) DbfSeek calls for names of random records,
// each reading the record's amount, beside prepared point lookups.
// SQLite runs each lookup as its own statement, which (like a move of a
// shared table) sees what other processes committed; with `oneTransaction`
// all of them run in one read transaction, SQLite's fastest way.
Line CaseSeek(Context& c, bool oneTransaction, bool exclusive = false) {
  Load(c);
  const int64_t lookups = std::min<int64_t>(c.records, 100000);
  std::string operation = oneTransaction ? "DbfSeek + record read; SQLite in 1 txn" : "DbfSeek + record read";
  if (exclusive) operation = "DbfSeek + record read, exclusive";
  Line line{operation, c.records, lookups, {}, {}, 0.25, ""};
  std::mt19937 rng(42);
  std::vector<size_t> order(static_cast<size_t>(lookups));
  for (size_t& i : order) i = rng() % c.rows.size();
  double ours = 0, theirs = 0;
  if (g_runOurs) {
    DbfTable* t = OpenTable(TablePath(c, "APPS"), exclusive ? DBF_OPEN_EXCLUSIVE : DBF_OPEN_SHARED);
    const std::string ndx = c.dir + "/SEEK.NDX";
    if (NdxCreate(t, ndx.c_str(), "NAME") < 0) Fail("NdxCreate");
    line.ours = Best(Side::kOurs, c.reps, [&] { ours = 0; },
                     [&] {
                       for (size_t i : order) {
                         if (DbfSeek(t, c.rows[i].name) != NDX_SEEK_EXACT) Fail("DbfSeek missed");
                         ours += FldValue(t, 2);
                       }
                     });
    DbfClose(t);
    std::remove(ndx.c_str());
  }
  if (g_runSqlite) {
    sqlite3* db = OpenDb(DbPath(c, "APPS"), exclusive);
    Exec(db, "CREATE INDEX IF NOT EXISTS seek ON t(name)");
    sqlite3_stmt* select = Prepare(db, "SELECT name, born, amount FROM t WHERE name = ?1");
    line.sqlite = Best(Side::kSqlite, c.reps, [&] { theirs = 0; },
                       [&] {
                         if (oneTransaction) Exec(db, "BEGIN");
                         for (size_t i : order) {
                           sqlite3_bind_text(select, 1, c.rows[i].name, 10, SQLITE_STATIC);
                           if (sqlite3_step(select) != SQLITE_ROW) Fail("SQLite lookup missed");
                           theirs += sqlite3_column_double(select, 2);
                           sqlite3_reset(select);
                         }
                         if (oneTransaction) Exec(db, "COMMIT");
                       });
    sqlite3_finalize(select);
    Exec(db, "DROP INDEX seek");
    sqlite3_close(db);
  }
  if (g_runOurs && g_runSqlite && std::abs(ours - theirs) > 1e-6 * std::abs(theirs) + 1) {
    Fail("the lookups disagree");
  }
  return line;
}

// The depth of an index file's tree, the root at 1, along its first
// children (every leaf of a tree grown by splits lies at the same depth);
// 0 when the file cannot be read.
int IndexDepth(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  auto i32 = [](const unsigned char* p) {
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  };
  unsigned char page[512];
  int depth = 0;
  bool read = std::fread(page, 1, 512, f) == 512;
  int32_t at = read ? i32(page) : 0;
  const int keyLength = read ? (page[12] | (page[13] << 8)) : 0;
  while (read && at > 0 && depth < 100000) {
    read = std::fseek(f, static_cast<long>(at) * 512, SEEK_SET) == 0 && std::fread(page, 1, 512, f) == 512;
    if (!read) break;
    ++depth;
    const int32_t count = i32(page);
    const int32_t first = count == 0 ? 0 : i32(page + 4);
    const int32_t continuation =
        count >= 0 && 8 + count * (keyLength + 8) <= 512 ? i32(page + 4 + count * (keyLength + 8)) : 0;
    at = count == 0 ? continuation : first;  // 0 in a leaf
  }
  std::fclose(f);
  return read ? depth : 0;
}

// 10^5 (at most the table's size) DbfSeek calls for names of random rows on
// `table` through the index `ndx`; returns the seconds.
double OursSeeks(const std::string& table, const std::string& ndx, const std::vector<Row>& rows, int reps) {
  DbfTable* t = OpenTable(table, DBF_OPEN_SHARED);
  if (NdxOpen(t, ndx.c_str()) < 0) Fail("NdxOpen " + ndx);
  std::mt19937 rng(43);
  std::vector<size_t> order(std::min<size_t>(rows.size(), 100000));
  for (size_t& i : order) i = rng() % rows.size();
  const Measured m = Best(Side::kOurs, reps, [] {}, [&] {
    for (size_t i : order) {
      if (DbfSeek(t, rows[i].name) != NDX_SEEK_EXACT) Fail("DbfSeek missed");
    }
  });
  DbfClose(t);
  return m.seconds;
}

// Appends through DbfWriteRec(table, 0) to a table whose controlling index
// on NAME exists, beside inserts into a table whose index exists; the note
// gives the time per append of the first and the last block of 10^4, the
// depth of the tree the appends grew, and 10^5 DbfSeek calls through it
// beside the same calls through an index built over the same table.
Line CaseIndexedAppend(Context& c, bool rising, bool exclusive) {
  if (rising && c.risingRows.empty()) c.risingRows = MakeRows(c.records, true);
  const std::vector<Row>& rows = rising ? c.risingRows : c.rows;
  const char* name = rising ? (exclusive ? "IDXIX" : "IDXI") : (exclusive ? "IDXRX" : "IDXR");
  std::string operation = rising ? "append, index, rising keys" : "append, index, random keys";
  if (exclusive) operation += ", excl.";
  Line line{operation, c.records, c.records, {}, {}, exclusive ? 3.0 : 1.0, ""};
  const size_t block = 10000;
  std::vector<double> blocks, fastestBlocks;
  DbfTable* t = nullptr;
  const std::string ndx = c.dir + "/" + name + ".NDX";
  line.ours = Best(
      Side::kOurs, c.reps,
      [&] {
        t = CreateTable(TablePath(c, name), exclusive ? DBF_OPEN_EXCLUSIVE : DBF_OPEN_SHARED);
        std::remove(ndx.c_str());
        if (NdxCreate(t, ndx.c_str(), "NAME") < 0) Fail("NdxCreate");
        blocks.clear();
      },
      [&] {
        for (size_t from = 0; from < rows.size(); from += block) {
          const size_t to = std::min(rows.size(), from + block);
          const auto start = std::chrono::steady_clock::now();
          OursAppendRows(t, rows, from, to);
          const auto stop = std::chrono::steady_clock::now();
          blocks.push_back(std::chrono::duration<double>(stop - start).count() * 1e6 / static_cast<double>(to - from));
        }
        if (DbfClose(t) != 0) Fail("DbfClose");
      },
      [&] { fastestBlocks = blocks; });
  if (fastestBlocks.size() >= 2) {
    char note[96];
    std::snprintf(note, sizeof note, "blocks of 10^4: first %.2f us, last %.2f us (%.2fx); ", fastestBlocks.front(),
                  fastestBlocks.back(), fastestBlocks.back() / fastestBlocks.front());
    line.note = note;
  }
  if (g_runOurs) {
    const std::string built = c.dir + "/" + name + "B.NDX";
    const double grown = OursSeeks(TablePath(c, name), ndx, rows, c.reps);
    DbfTable* table = OpenTable(TablePath(c, name), DBF_OPEN_SHARED);
    if (NdxCreate(table, built.c_str(), "NAME") < 0) Fail("NdxCreate");
    DbfClose(table);
    const double rebuilt = OursSeeks(TablePath(c, name), built, rows, c.reps);
    char note[160];
    std::snprintf(note, sizeof note, "depth %d (built %d); 10^5 DbfSeek grown %.3f s, built %.3f s (%.2fx); ",
                  IndexDepth(ndx), IndexDepth(built), grown, rebuilt, grown / rebuilt);
    line.note += note;
    std::remove(built.c_str());
  }
  line.sqlite = SqliteWrites(c, name, rows, exclusive, true, &line.note);
  return line;
}

struct Case {
  const char* name;
  std::function<Line(Context&)> run;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"append_shared", [](Context& c) { return CaseAppend(c, false); }},
      {"append_exclusive", [](Context& c) { return CaseAppend(c, true); }},
      {"scan_shared", [](Context& c) { return CaseScan(c, DBF_OPEN_SHARED); }},
      {"scan_exclusive", [](Context& c) { return CaseScan(c, DBF_OPEN_EXCLUSIVE); }},
      {"scan_key_order_shared", CaseKeyOrderScan},
      {"index_build", CaseIndexBuild},
      {"seek", [](Context& c) { return CaseSeek(c, false); }},
      {"seek_one_transaction", [](Context& c) { return CaseSeek(c, true); }},
      {"seek_exclusive", [](Context& c) { return CaseSeek(c, false, true); }},
      {"append_index_random", [](Context& c) { return CaseIndexedAppend(c, false, false); }},
      {"append_index_random_exclusive", [](Context& c) { return CaseIndexedAppend(c, false, true); }},
      {"append_index_rising", [](Context& c) { return CaseIndexedAppend(c, true, false); }},
      {"append_index_rising_exclusive", [](Context& c) { return CaseIndexedAppend(c, true, true); }},
  };
  return cases;
}

// ---------------------------------------------------------------------------
// Output

std::string PerOp(int64_t calls, int64_t ops) {
  if (calls < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(calls) / static_cast<double>(ops));
  return text;
}

// A figure, or "-" for a side that was not run.
std::string Figure(double value, const char* format) {
  if (std::isnan(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void PrintHeader() {
  std::printf("%-40s %8s %11s %11s %7s %6s %4s %10s %10s\n", "operation", "records", "ours us/op", "SQLite us/op",
              "ratio", "goal", "met", "calls ours", "calls SQL");
}

void PrintLine(const Line& l) {
  const double ops = static_cast<double>(l.ops);
  const double ours = l.ours.seconds * 1e6 / ops;
  const double theirs = l.sqlite.seconds * 1e6 / ops;
  const double ratio = ours / theirs;
  const char* met = std::isnan(ratio) ? "-" : ratio <= l.goal ? "yes" : "NO";
  std::printf("%-40s %8lld %11s %11s %7s %6.2f %4s %10s %10s%s%s\n", l.operation.c_str(),
              static_cast<long long>(l.records), Figure(ours, "%.3f").c_str(), Figure(theirs, "%.3f").c_str(),
              Figure(ratio, "%.3f").c_str(), l.goal, met,
              PerOp(l.ours.calls, l.ops).c_str(), PerOp(l.sqlite.calls, l.ops).c_str(), l.note.empty() ? "" : "  ",
              l.note.c_str());
  std::fflush(stdout);
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    if (comma > at) out.push_back(s.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes = {100000, 1000000};
  std::vector<std::string> only;
  std::string dir;
  int reps = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--records" && hasValue) {
      sizes.clear();
      for (const std::string& s : Split(argv[++i])) sizes.push_back(std::atoll(s.c_str()));
    } else if (arg == "--reps" && hasValue) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--case" && hasValue) {
      only = Split(argv[++i]);
    } else if (arg == "--dir" && hasValue) {
      dir = argv[++i];
    } else if (arg == "--side" && hasValue && (std::strcmp(argv[i + 1], "both") == 0 ||
                                             std::strcmp(argv[i + 1], "ours") == 0 ||
                                             std::strcmp(argv[i + 1], "sqlite") == 0)) {
      const std::string side = argv[++i];
      g_runOurs = side != "sqlite";
      g_runSqlite = side != "ours";
    } else {
      std::fprintf(stderr,
                   "usage: %s [--records N[,N...]] [--reps R] [--case NAME[,NAME...]] [--dir DIR]"
                   " [--side both|ours|sqlite]\ncases:", argv[0]);
      for (const Case& c : Cases()) std::fprintf(stderr, " %s", c.name);
      std::fprintf(stderr, "\n");
      return 2;
    }
  }
  bool madeDir = false;
  if (dir.empty()) {
    char tmpl[] = "/tmp/tblkit-vs-sqlite-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) Fail("no temporary directory");
    dir = tmpl;
    madeDir = true;
  }
  bench::SyscallCount calls;
  g_calls = &calls;
  std::printf("TBLKIT32 beside SQLite %s, best of %d, us per record (index build: per record indexed)\n",
              sqlite3_libversion(), reps);
  PrintHeader();
  for (int64_t records : sizes) {
    Context c{dir, records, reps, MakeRows(records, false), false, {}};
    for (const Case& k : Cases()) {
      if (!only.empty() && std::find(only.begin(), only.end(), k.name) == only.end()) continue;
      PrintLine(k.run(c));
    }
  }
  if (madeDir) {
    const std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  return 0;
}
