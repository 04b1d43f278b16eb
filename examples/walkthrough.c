/*
 * walkthrough: a client of TBLKIT32 that loads the library by module name,
 * as client programs do, lists a table, and then walks through the typical
 * use of a table in a temporary directory: create CUSTOMER.DBF with a memo
 * field, append and write records under the table lock, read them back
 * through the field and memo calls, change one under its record lock, mark
 * and recall one, reopen the table to see that everything was stored,
 * build an index on CITY to seek a key and walk on in key order, find a
 * record by a sequential search in that order, and then, with the index
 * open and controlling, seek a customer, change the city under the record's
 * lock and append one more, the index following every write.  Last it packs
 * the table.
 *
 *   walkthrough [table.dbf]     (default: the sample table shipped with it)
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tblkit32.h"

#define TBLKIT_MODULE "libTBLKIT32.so.1"

typedef struct Api {
  int16_t (*MorvexVersion)(char *, char *, int16_t *);
  DbfTable *(*DbfOpen)(const char *, int16_t, int16_t *);
  DbfTable *(*DbfCreate)(const char *, int16_t, const DbfFieldDesc *, int16_t *);
  DbfTable *(*DbfHandle)(const char *);
  int16_t (*DbfClose)(DbfTable *);
  int32_t (*DbfAppend)(DbfTable *);
  int16_t (*DbfWriteRec)(DbfTable *, int32_t);
  int32_t (*DbfGo)(DbfTable *, int32_t);
  int32_t (*DbfRecno)(const DbfTable *);
  int32_t (*DbfReccount)(const DbfTable *);
  int16_t (*DbfTop)(DbfTable *);
  int16_t (*DbfSkip)(DbfTable *, int32_t);
  int16_t (*DbfLock)(DbfTable *, int32_t);
  int16_t (*DbfUnlock)(DbfTable *, int32_t);
  int16_t (*DbfDelete)(DbfTable *, int32_t);
  int16_t (*DbfRecall)(DbfTable *, int32_t);
  int16_t (*DbfDeleted)(const DbfTable *);
  int16_t (*FldCount)(const DbfTable *);
  int16_t (*FldName)(const DbfTable *, int16_t, char *);
  int16_t (*FldWidth)(const DbfTable *, int16_t);
  int16_t (*FldRef)(const DbfTable *, const char *);
  int16_t (*FldReplace)(DbfTable *, int16_t, const void *);
  char *(*FldCopy)(const DbfTable *, int16_t, char *);
  double (*FldValue)(const DbfTable *, int16_t);
  int16_t (*FldTrue)(const DbfTable *, int16_t);
  int16_t (*MemoWrite)(DbfTable *, int16_t, int32_t, const char *, int16_t);
  int16_t (*MemoRead)(DbfTable *, int16_t, int32_t, char *, int16_t);
  int16_t (*NdxCreate)(DbfTable *, const char *, const char *);
  int16_t (*DbfSeek)(DbfTable *, const void *);
  int16_t (*NdxOpen)(DbfTable *, const char *);
  int32_t (*DbfLocate)(DbfTable *, int16_t, const void *);
  int16_t (*DbfPack)(const char *, int16_t);
} Api;

static Api api;

static void *Need(void *module, const char *name) {
  void *symbol = dlsym(module, name);
  if (symbol == NULL) {
    fprintf(stderr, "walkthrough: %s is not exported: %s\n", name, dlerror());
    exit(2);
  }
  return symbol;
}

#define LOAD(module, name) (*(void **)(&api.name) = Need((module), #name))

/* Stops the walk when a call does not give what it should. */
#define CHECK(cond)                                                        \
  do {                                                                     \
    if (!(cond)) {                                                         \
      fprintf(stderr, "walkthrough: line %d: %s failed\n", __LINE__, #cond); \
      exit(1);                                                             \
    }                                                                      \
  } while (0)

/* Every record in record-number order, field by field, as stored. */
static void ListRecords(DbfTable *table) {
  char value[256];
  char name[11];
  if (api.DbfTop(table) != 0) {
    printf("  (no records)\n");
    return;
  }
  do {
    printf("  %3ld %c", (long)api.DbfRecno(table), api.DbfDeleted(table) ? '*' : ' ');
    for (int16_t f = 0; f < api.FldCount(table); ++f) {
      if (api.FldWidth(table, f) >= (int16_t)sizeof value) continue;
      api.FldName(table, f, name);
      printf(" %s=[%s]", name, api.FldCopy(table, f, value));
    }
    printf("\n");
  } while (api.DbfSkip(table, 1) == 0);
}

static int ListTable(const char *path) {
  int16_t status;
  DbfTable *table = api.DbfOpen(path, DBF_OPEN_READONLY, &status);
  if (table == NULL) {
    fprintf(stderr, "walkthrough: DbfOpen(%s) failed with status %d\n", path, status);
    return 1;
  }
  printf("%s: %ld records of %d bytes, header %d bytes, %d fields\n", path, (long)table->recordCount,
         table->recordLength, table->headerLength, table->fieldCount);
  for (int16_t i = 0; i < table->fieldCount; ++i) {
    const DbfFieldDesc *f = &table->fields[i];
    printf("  %-11s %c %3d %2d\n", f->name, f->type, f->width, f->decimals);
  }
  ListRecords(table);
  printf("DbfHandle(\"sample\") %s the open table\n", api.DbfHandle("sample") == table ? "finds" : "misses");
  status = api.DbfClose(table);
  printf("DbfClose: %d\n", status);
  return status == 0 ? 0 : 1;
}

static DbfFieldDesc Field(const char *name, char type, int16_t width, int16_t decimals) {
  DbfFieldDesc f;
  memset(&f, 0, sizeof f);
  strncpy(f.name, name, sizeof f.name - 1);
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  return f;
}

typedef struct Customer {
  const char *name, *city, *since;
  double balance;
  int16_t active;
  const char *notes; /* NULL: no memo */
} Customer;

/* Fills the current record's buffer and writes it. */
static void Store(DbfTable *t, const Customer *c, int32_t record) {
  CHECK(api.FldReplace(t, api.FldRef(t, "NAME"), c->name) == 0);
  CHECK(api.FldReplace(t, api.FldRef(t, "CITY"), c->city) == 0);
  CHECK(api.FldReplace(t, api.FldRef(t, "SINCE"), c->since) == 0);
  CHECK(api.FldReplace(t, api.FldRef(t, "BALANCE"), &c->balance) == 0);
  CHECK(api.FldReplace(t, api.FldRef(t, "ACTIVE"), &c->active) == 0);
  CHECK(api.DbfWriteRec(t, record) == 0);
}

static void PrintRecords(DbfTable *t) {
  const int16_t name = api.FldRef(t, "NAME"), city = api.FldRef(t, "CITY"), since = api.FldRef(t, "SINCE");
  const int16_t balance = api.FldRef(t, "BALANCE"), active = api.FldRef(t, "ACTIVE"), notes = api.FldRef(t, "NOTES");
  CHECK(name >= 0 && city >= 0 && since >= 0 && balance >= 0 && active >= 0 && notes >= 0);
  CHECK(api.DbfTop(t) == 0);
  do {
    char nameText[21], cityText[16], sinceText[9], memo[256];
    const int32_t n = api.DbfRecno(t);
    CHECK(api.FldCopy(t, name, nameText) != NULL && api.FldCopy(t, city, cityText) != NULL &&
          api.FldCopy(t, since, sinceText) != NULL);
    const int16_t length = api.MemoRead(t, notes, n, memo, (int16_t)sizeof memo);
    CHECK(length >= 0);
    printf("  %ld%c %s %s %s %10.2f %s  notes (%d bytes): %s\n", (long)n, api.DbfDeleted(t) ? '*' : ' ', nameText,
           cityText, sinceText, api.FldValue(t, balance), api.FldTrue(t, active) ? "active" : "closed", length,
           length > 0 ? memo : "-");
  } while (api.DbfSkip(t, 1) == 0);
}

/* An index on CITY: NdxCreate leaves it controlling and the table on its
 * first key; DbfSeek finds a key by its first letters; DbfSkip walks on in
 * key order. */
static void WalkByCity(DbfTable *t, const char *indexPath) {
  const int16_t name = api.FldRef(t, "NAME"), city = api.FldRef(t, "CITY");
  char nameText[21], cityText[16];
  CHECK(api.NdxCreate(t, indexPath, "CITY") == 0);
  CHECK(api.FldCopy(t, city, cityText) != NULL);
  printf("NdxCreate CITY.NDX: the table is on the first city, %s (record %ld)\n", cityText, (long)api.DbfRecno(t));
  const int16_t found = api.DbfSeek(t, "Lon");
  CHECK(found == NDX_SEEK_PARTIAL);
  printf("DbfSeek \"Lon\": status %d (a key that begins with it), then on in key order:\n", found);
  do {
    CHECK(api.FldCopy(t, city, cityText) != NULL && api.FldCopy(t, name, nameText) != NULL);
    printf("  %ld %s %s\n", (long)api.DbfRecno(t), cityText, nameText);
  } while (api.DbfSkip(t, 1) == 0);
}

static void PrintByCity(DbfTable *t) {
  const int16_t name = api.FldRef(t, "NAME"), city = api.FldRef(t, "CITY");
  char nameText[21], cityText[16];
  CHECK(api.DbfTop(t) == 0);
  do {
    CHECK(api.FldCopy(t, city, cityText) != NULL && api.FldCopy(t, name, nameText) != NULL);
    printf("  %ld %s %s\n", (long)api.DbfRecno(t), cityText, nameText);
  } while (api.DbfSkip(t, 1) == 0);
}

/* The typical use with an index kept current: open the table shared and
 * its index, seek a key, change the record under its lock (the write moves
 * its index entry), append under the table lock (the write inserts its
 * key), walk on in key order, close. */
static void KeepIndexCurrent(const char *path, const char *indexPath) {
  int16_t status;
  DbfTable *t = api.DbfOpen(path, DBF_OPEN_SHARED, &status);
  CHECK(t != NULL);
  CHECK(api.NdxOpen(t, indexPath) == 0);
  const int16_t city = api.FldRef(t, "CITY");
  CHECK(city >= 0);
  const int16_t found = api.DbfSeek(t, "Paris");
  CHECK(found == NDX_SEEK_PARTIAL);
  const int32_t moved = api.DbfRecno(t);
  printf("\nreopened shared with CITY.NDX; DbfSeek \"Paris\": status %d, record %ld\n", found, (long)moved);

  CHECK(api.DbfLock(t, moved) == 0);
  CHECK(api.FldReplace(t, city, "Amsterdam") == 0);
  CHECK(api.DbfWriteRec(t, moved) == 0);
  CHECK(api.DbfUnlock(t, moved) == 0);
  CHECK(api.DbfSeek(t, "Paris") != NDX_SEEK_PARTIAL);
  CHECK(api.DbfSeek(t, "Amsterdam") == NDX_SEEK_PARTIAL && api.DbfRecno(t) == moved);
  printf("record %ld moved to Amsterdam under its lock: DbfSeek finds it there and Paris no more\n", (long)moved);

  const Customer newcomer = {"Emmy Noether", "Erlangen", "19150401", 300.0, 1, NULL};
  CHECK(api.DbfLock(t, 0) == 0);
  Store(t, &newcomer, 0);
  CHECK(api.DbfUnlock(t, 0) == 0);
  const int32_t added = api.DbfRecno(t);
  CHECK(api.DbfSeek(t, "Erlangen") == NDX_SEEK_PARTIAL && api.DbfRecno(t) == added);
  printf("record %ld appended under the table lock; in key order now:\n", (long)added);
  PrintByCity(t);
  CHECK(api.DbfClose(t) == 0);
}

static int TypicalUse(void) {
  char dir[] = "/tmp/walkthrough-XXXXXX";
  CHECK(mkdtemp(dir) != NULL);
  char path[64], memoPath[64], indexPath[64];
  snprintf(path, sizeof path, "%s/CUSTOMER.DBF", dir);
  snprintf(memoPath, sizeof memoPath, "%s/CUSTOMER.DBT", dir);
  snprintf(indexPath, sizeof indexPath, "%s/CITY.NDX", dir);

  const DbfFieldDesc fields[] = {Field("NAME", 'C', 20, 0),   Field("CITY", 'C', 15, 0),
                                 Field("SINCE", 'D', 8, 0),   Field("BALANCE", 'N', 10, 2),
                                 Field("ACTIVE", 'L', 1, 0),  Field("NOTES", 'M', 10, 0)};
  int16_t status;
  DbfTable *t = api.DbfCreate(path, (int16_t)(sizeof fields / sizeof fields[0]), fields, &status);
  if (t == NULL) {
    fprintf(stderr, "walkthrough: DbfCreate(%s) failed with status %d\n", path, status);
    return 1;
  }
  printf("\nDbfCreate %s: %d fields, records of %d bytes, memo file CUSTOMER.DBT\n", path, t->fieldCount,
         t->recordLength);

  const Customer customers[] = {
      {"Ada Lovelace", "London", "18431001", 1250.75, 1, "Prefers letters to calls."},
      {"Blaise Pascal", "Paris", "16420615", -42.5, 1, NULL},
      {"Carl Gauss", "Brunswick", "17990716", 0.0, 0, "Account closed; keep for the records."},
  };
  const int16_t notes = api.FldRef(t, "NOTES");
  /* Appends under the whole-table lock, as processes that share a table do. */
  CHECK(api.DbfLock(t, 0) == 0);
  for (int i = 0; i < 3; ++i) {
    int32_t n;
    if (i < 2) {
      n = api.DbfAppend(t); /* a blank record, made current */
      CHECK(n == i + 1);
      Store(t, &customers[i], n);
    } else {
      Store(t, &customers[i], 0); /* 0: append and write in one call */
      n = api.DbfRecno(t);
      CHECK(n == 3);
    }
    if (customers[i].notes != NULL) {
      const int16_t length = (int16_t)strlen(customers[i].notes);
      CHECK(api.MemoWrite(t, notes, n, customers[i].notes, length) == length);
    }
  }
  CHECK(api.DbfUnlock(t, 0) == 0);
  printf("appended %ld records under the table lock:\n", (long)api.DbfReccount(t));
  PrintRecords(t);

  /* A change under the record's own lock. */
  const double paid = 10.0;
  CHECK(api.DbfLock(t, 2) == 0);
  CHECK(api.DbfGo(t, 2) == 2);
  CHECK(api.FldReplace(t, api.FldRef(t, "BALANCE"), &paid) == 0);
  CHECK(api.DbfWriteRec(t, 2) == 0);
  CHECK(api.DbfUnlock(t, 2) == 0);
  const char *grown = "Paid in full; the longer note still fits the old text's block.";
  CHECK(api.MemoWrite(t, notes, 1, grown, (int16_t)strlen(grown)) == (int16_t)strlen(grown));
  printf("record 2 rewritten under its lock, record 1's memo rewritten in place\n");

  CHECK(api.DbfDelete(t, 3) == 0 && api.DbfDeleted(t) == 1);
  printf("DbfDelete(3): DbfDeleted %d\n", api.DbfDeleted(t));
  CHECK(api.DbfRecall(t, 3) == 0 && api.DbfDeleted(t) == 0);
  printf("DbfRecall(3): DbfDeleted %d\n", api.DbfDeleted(t));
  CHECK(api.DbfDelete(t, 3) == 0);
  printf("DbfDelete(3) again: the closed account stays marked until a pack\n");
  CHECK(api.DbfClose(t) == 0);

  t = api.DbfOpen(path, DBF_OPEN_READONLY, &status);
  CHECK(t != NULL);
  printf("reopened: %ld records\n", (long)api.DbfReccount(t));
  PrintRecords(t);
  WalkByCity(t, indexPath);
  /* A sequential search moves as DbfSkip does, here in CITY order, and
   * compares the field as stored: blank-padded. */
  char wanted[21];
  snprintf(wanted, sizeof wanted, "%-20s", "Blaise Pascal");
  CHECK(api.DbfTop(t) == 0);
  const int32_t found = api.DbfLocate(t, api.FldRef(t, "NAME"), wanted);
  CHECK(found == 2);
  printf("DbfLocate(NAME = \"%s\") from the first city on: record %ld\n", wanted, (long)found);
  CHECK(api.DbfClose(t) == 0);
  KeepIndexCurrent(path, indexPath);

  /* The pack works on the closed table by name and drops the marked record
   * for good, compacting the memo file as well; it does not touch CITY.NDX,
   * whose record numbers are now out of date. */
  t = api.DbfOpen(path, DBF_OPEN_READONLY, &status);
  CHECK(t != NULL);
  const int32_t before = api.DbfReccount(t);
  CHECK(api.DbfClose(t) == 0);
  CHECK(api.DbfPack(path, 1) == 0);
  t = api.DbfOpen(path, DBF_OPEN_READONLY, &status);
  CHECK(t != NULL && api.DbfReccount(t) == before - 1);
  printf("DbfPack: %ld of %ld records remain\n", (long)api.DbfReccount(t), (long)before);
  PrintRecords(t);
  CHECK(api.DbfClose(t) == 0);

  unlink(indexPath);
  unlink(path);
  unlink(memoPath);
  rmdir(dir);
  return 0;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : TBLKIT_SAMPLE_TABLE;
  void *module = dlopen(TBLKIT_MODULE, RTLD_NOW);
  if (module == NULL) {
    fprintf(stderr, "walkthrough: cannot load %s: %s\n", TBLKIT_MODULE, dlerror());
    return 2;
  }
  LOAD(module, MorvexVersion);
  LOAD(module, DbfOpen);
  LOAD(module, DbfCreate);
  LOAD(module, DbfHandle);
  LOAD(module, DbfClose);
  LOAD(module, DbfAppend);
  LOAD(module, DbfWriteRec);
  LOAD(module, DbfGo);
  LOAD(module, DbfRecno);
  LOAD(module, DbfReccount);
  LOAD(module, DbfTop);
  LOAD(module, DbfSkip);
  LOAD(module, DbfLock);
  LOAD(module, DbfUnlock);
  LOAD(module, DbfDelete);
  LOAD(module, DbfRecall);
  LOAD(module, DbfDeleted);
  LOAD(module, FldCount);
  LOAD(module, FldName);
  LOAD(module, FldWidth);
  LOAD(module, FldRef);
  LOAD(module, FldReplace);
  LOAD(module, FldCopy);
  LOAD(module, FldValue);
  LOAD(module, FldTrue);
  LOAD(module, MemoWrite);
  LOAD(module, MemoRead);
  LOAD(module, NdxCreate);
  LOAD(module, DbfSeek);
  LOAD(module, NdxOpen);
  LOAD(module, DbfLocate);
  LOAD(module, DbfPack);

  char major, minor;
  int16_t build;
  api.MorvexVersion(&major, &minor, &build);
  printf("TBLKIT32 %d.%d.%d\n", major, minor, build);

  int result = ListTable(path);
  if (result == 0) result = TypicalUse();
  dlclose(module);
  return result;
}
