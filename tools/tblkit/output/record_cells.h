// The values of a record's fields as cells to write, text converted to
// UTF-8, memo texts included.
#ifndef TBLKIT_RECORD_CELLS_H
#define TBLKIT_RECORD_CELLS_H

#include <string>
#include <vector>

#include "base/text_codec.h"
#include "library/table.h"
#include "output/record_writer.h"

namespace tool {

// The fields named in a comma-separated list (case ignored), in its order;
// all fields for an empty list.  Throws UsageError for a name the table has
// not.
std::vector<const FieldInfo*> SelectFields(const Table& table, const std::string& list);

// Columns for the fields, with the widths their stored values can take.
std::vector<Column> FieldColumns(const std::vector<const FieldInfo*>& fields);

// The cell of one field of the current record (record `record`).
Cell FieldCell(Table& table, const FieldInfo& field, int32_t record, const Decoder& decode);

}  // namespace tool

#endif  // TBLKIT_RECORD_CELLS_H
