// The mapping of operating-system results (os_error.h) to the library's
// status codes: one table per situation, in one place.
#ifndef TBLKIT_TABLE_STATUS_MAP_H
#define TBLKIT_TABLE_STATUS_MAP_H

#include <cstdint>

namespace tblkit {

// Opening a table file, or creating one: -51, -53, -52 or -999.
int16_t StatusForTableOpen(uint32_t osResult);
// Opening a table's memo file: -51, -58, -52 or -999.
int16_t StatusForMemoOpen(uint32_t osResult);
// A write while creating a table: -54, -51, -55 or -999.
int16_t StatusForCreateWrite(uint32_t osResult);

}  // namespace tblkit

#endif  // TBLKIT_TABLE_STATUS_MAP_H
