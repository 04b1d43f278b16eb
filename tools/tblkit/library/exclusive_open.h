// Opening a table for a command that holds it whole from start to end
// (import, index create and rebuild, the rebuilds after a pack): nobody else
// can usefully write meanwhile, so the table is opened exclusive, the
// library's fastest path (it knows its own header and length and writes a
// record in two calls).  When another open of the table exists, it is
// opened shared instead and standard error says so: the command still runs,
// slower, and the other programs keep their access.
#ifndef TBLKIT_LIBRARY_EXCLUSIVE_OPEN_H
#define TBLKIT_LIBRARY_EXCLUSIVE_OPEN_H

#include <memory>
#include <string>

#include "library/table.h"

namespace tool {

// `command` names the work in the note ("import").
std::unique_ptr<Table> OpenExclusiveIfAlone(const std::string& path, const std::string& command);

}  // namespace tool

#endif  // TBLKIT_LIBRARY_EXCLUSIVE_OPEN_H
