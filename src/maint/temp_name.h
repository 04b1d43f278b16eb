// Names of the pack's work files: the directory prefix followed by
// "$$%u.DBF", for the first n = 1, 2, 3, ... (16-bit) whose name is free.
#ifndef TBLKIT_MAINT_TEMP_NAME_H
#define TBLKIT_MAINT_TEMP_NAME_H

#include <cstdint>
#include <string>

namespace tblkit {

// Claims the first free name in `directory` (a prefix ending with '/', or
// "" for the current directory) by creating it, empty, exclusively: two
// claims, in this process or another, never get the same name, and no
// existing file is ever taken.  With `withMemo`, the memo file name beside
// it ("$$%u.DBT") is claimed the same way, and a number whose memo name is
// taken is passed over.  Returns 0 with the name in *name; or, when no
// name can be created, the status of the failed creation (-51, -53, -52,
// -999).  The caller deletes the claimed files.  *number (when given)
// receives the name's n.
int16_t DbfTempName(const std::string& directory, bool withMemo, std::string* name,
                    unsigned* number = nullptr);

// The work name of number n in `directory`: directory + "$$n.DBF".
std::string DbfWorkName(const std::string& directory, unsigned n);

// "$$%u.DBT" beside a "$$%u.DBF" name.
std::string TempMemoName(const std::string& tableName);

}  // namespace tblkit

#endif  // TBLKIT_MAINT_TEMP_NAME_H
