// Structure-extended tables: an ordinary table whose records describe the
// fields of another table, one record per field, in four fields:
//   FIELD_NAME  C 10  the field's name, blank-padded
//   FIELD_TYPE  C  1  its type letter
//   FIELD_LEN   N  3  its width
//   FIELD_DEC   N  3  its decimals
// (records of 18 bytes, a header of 161 bytes, no memo field).
#ifndef TBLKIT_MAINT_STRUCTURE_H
#define TBLKIT_MAINT_STRUCTURE_H

#include <cstdint>
#include <vector>

#include "tblkit32.h"

namespace tblkit {

// The four field names, in field order.
extern const char* const kStructureFieldNames[4];

// Creates an empty structure-extended table as DbfCreate does (replacing a
// file of that name) and returns it open; null with DbfCreate's status in
// *status on failure.
DbfTable* CreateStructureTable(const char* fileName, int16_t* status);

// Reads the rows of an open structure-extended table into descriptors, in
// the table's current order (its controlling index, if any), from its first
// row on; deleted rows count like the others.  A name is cut at its first
// blank after its first character; the type is the first character of
// FIELD_TYPE; width and decimals are FIELD_LEN and FIELD_DEC truncated
// toward zero (-1 when outside the 16-bit range).  Returns false when the
// table lacks one of the four fields, holds more rows than a field count
// can number, or a row cannot be read; the table is then positioned
// wherever the failing move left it, and after success past its last row.
bool ReadStructureRows(DbfTable* source, std::vector<DbfFieldDesc>* fields);

// Whether a table of these fields can be read by other dBASE tools: every
// type one of C, N, F, D, L, M; widths of 1..255 (D 8, L 1, M 10); decimals
// of 0..255; names not empty and not used twice (case ignored).
bool StructureIsPortable(const std::vector<DbfFieldDesc>& fields);

}  // namespace tblkit

#endif  // TBLKIT_MAINT_STRUCTURE_H
