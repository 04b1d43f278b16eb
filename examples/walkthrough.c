/*
 * walkthrough: a client of TBLKIT32 that loads the library by module name,
 * as client programs do, and walks through a table.
 *
 *   walkthrough [table.dbf]     (default: the sample table shipped with it)
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "tblkit32.h"

#define TBLKIT_MODULE "libTBLKIT32.so.1"

typedef struct Api {
  int16_t (*MorvexVersion)(char *, char *, int16_t *);
  DbfTable *(*DbfOpen)(const char *, int16_t, int16_t *);
  DbfTable *(*DbfHandle)(const char *);
  int16_t (*DbfClose)(DbfTable *);
  int16_t (*DbfTop)(DbfTable *);
  int16_t (*DbfSkip)(DbfTable *, int32_t);
  int32_t (*DbfRecno)(const DbfTable *);
  int16_t (*FldCount)(const DbfTable *);
  int16_t (*FldName)(const DbfTable *, int16_t, char *);
  char *(*FldCopy)(const DbfTable *, int16_t, char *);
  int16_t (*FldWidth)(const DbfTable *, int16_t);
} Api;

static void *Need(void *module, const char *name) {
  void *symbol = dlsym(module, name);
  if (symbol == NULL) {
    fprintf(stderr, "walkthrough: %s is not exported: %s\n", name, dlerror());
    exit(2);
  }
  return symbol;
}

#define LOAD(api, module, name) (*(void **)(&(api)->name) = Need((module), #name))

/* Every record in record-number order, field by field, as stored. */
static void PrintRecords(const Api *api, DbfTable *table) {
  char value[256];
  char name[11];
  if (api->DbfTop(table) != 0) {
    printf("  (no records)\n");
    return;
  }
  do {
    printf("  %3ld %c", (long)api->DbfRecno(table), table->recordBuffer[0] == '*' ? '*' : ' ');
    for (int16_t f = 0; f < api->FldCount(table); ++f) {
      if (api->FldWidth(table, f) >= (int16_t)sizeof value) continue;
      api->FldName(table, f, name);
      printf(" %s=[%s]", name, api->FldCopy(table, f, value));
    }
    printf("\n");
  } while (api->DbfSkip(table, 1) == 0);
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : TBLKIT_SAMPLE_TABLE;
  void *module = dlopen(TBLKIT_MODULE, RTLD_NOW);
  if (module == NULL) {
    fprintf(stderr, "walkthrough: cannot load %s: %s\n", TBLKIT_MODULE, dlerror());
    return 2;
  }
  Api api;
  LOAD(&api, module, MorvexVersion);
  LOAD(&api, module, DbfOpen);
  LOAD(&api, module, DbfHandle);
  LOAD(&api, module, DbfClose);
  LOAD(&api, module, DbfTop);
  LOAD(&api, module, DbfSkip);
  LOAD(&api, module, DbfRecno);
  LOAD(&api, module, FldCount);
  LOAD(&api, module, FldName);
  LOAD(&api, module, FldCopy);
  LOAD(&api, module, FldWidth);

  char major, minor;
  int16_t build;
  api.MorvexVersion(&major, &minor, &build);
  printf("TBLKIT32 %d.%d.%d\n", major, minor, build);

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
  PrintRecords(&api, table);
  printf("DbfHandle(\"sample\") %s the open table\n", api.DbfHandle("sample") == table ? "finds" : "misses");
  status = api.DbfClose(table);
  printf("DbfClose: %d\n", status);
  dlclose(module);
  return status == 0 ? 0 : 1;
}
