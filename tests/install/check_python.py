"""The installed package imports from the prefix given, loads the library
installed there (not one of the build tree) and works: create, append,
index, seek, reopen."""

import os
import sys

import tblkit

prefix = os.path.realpath(sys.argv[1])
package = os.path.realpath(os.path.dirname(tblkit.__file__))
assert package.startswith(prefix + os.sep), f"imported from {package}, not under {prefix}"
library = os.path.realpath(tblkit.library_path())
assert library.startswith(prefix + os.sep), f"loaded {library}, not under {prefix}"
with tblkit.create("check.dbf", "NAME C(10), NOTES M") as table:
    table.append(NAME="installed", NOTES="beside the library")
    index = table.create_index("check.ndx", "NAME")
    assert index.seek("inst")["NOTES"] == "beside the library"
with tblkit.open("check.dbf", mode="read-only") as table:
    assert [dict(r) for r in table] == [{"NAME": "installed", "NOTES": "beside the library"}]
print("tblkit", tblkit.__version__, "from", package, "with", library)
