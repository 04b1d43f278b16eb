// The name of a table's memo file.
//
// File names keep their case.  The first ".DBF" in the table's path, matched
// without regard to case, becomes ".DBT" in the same case pattern and ends
// the name ("data.dbf" gives "data.dbt", "DATA.DBF.OLD" gives "DATA.DBT");
// a path without ".DBF" gets ".DBT" appended.  When that file does not exist,
// a file of its directory whose name differs only in case is used instead,
// so tables written on systems that ignore case still find their memos.
#ifndef TBLKIT_MEMO_MEMO_NAME_H
#define TBLKIT_MEMO_MEMO_NAME_H

#include <string>

namespace tblkit {

// The memo file name as a new table's memo file is created.
std::string MemoFileName(const std::string& tablePath);

// The memo file name to open: MemoFileName, or the existing file of its
// directory whose name matches it when case is ignored.
std::string LocateMemoFile(const std::string& tablePath);

}  // namespace tblkit

#endif  // TBLKIT_MEMO_MEMO_NAME_H
