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
  printf("DbfHandle(\"sample\") %s the open table\n", api.DbfHandle("sample") == table ? "finds" : "misses");
  status = api.DbfClose(table);
  printf("DbfClose: %d\n", status);
  dlclose(module);
  return status == 0 ? 0 : 1;
}
