// The faults of a table's structure that make every record read wrong: the
// record length against the field widths, the terminator after the field
// descriptors, and the deletion byte that starts the first record.  `check`
// reports them; `list` and `export` refuse a table that has one (a table
// whose descriptors were shifted, by a CR put before every LF for instance,
// or whose records start a byte off the header length).
#ifndef TBLKIT_TABLE_STRUCTURE_H
#define TBLKIT_TABLE_STRUCTURE_H

#include <string>
#include <vector>

#include "base/raw_file.h"
#include "files/table_header.h"
#include "library/table.h"

namespace tool {

// `fields` descriptors whose widths add up to `widths` (deletion byte
// included), as read from the file or from the library.
std::vector<std::string> StructureFaults(const RawFile& file, const TableHeader& header,
                                         size_t fields, int widths);

// The same for an open table, its file read again.
std::vector<std::string> StructureFaults(const Table& table);

// For `list` and `export`: throws ToolError naming the first fault and
// pointing at `tblkit check`, unless `force`, which writes the faults to
// standard error and goes on.
void RefuseDamagedStructure(const Table& table, bool force);

// The records `list` and `export` read: those the header counts, or, in a
// file that ends before them, those it holds whole.
struct RecordSpan {
  int32_t counted = 0;  // by the header
  int32_t held = 0;     // whole in the file, at most `counted`
  bool Short() const { return held < counted; }
  // "the header counts 200 records, the file holds 12 whole records".
  std::string Shortfall() const;
};
RecordSpan RecordsToRead(const Table& table);

}  // namespace tool

#endif  // TBLKIT_TABLE_STRUCTURE_H
