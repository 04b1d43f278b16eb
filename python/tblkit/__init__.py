"""tblkit: dBASE tables (DBF), memo texts (DBT), NDX indexes and record
locks from Python, over the TBLKIT32 library (libTBLKIT32.so.1).

    import tblkit
    with tblkit.open("people.dbf") as table:
        for record in table:
            print(record.recno, record["NAME"], record.BORN)
"""

from __future__ import annotations

import builtins
import os
from typing import Optional

from . import _lib, codepage, fieldlist
from .codepage import UnknownEncoding
from .errors import (AccessDenied, DamagedTableWarning, Error, ExpressionError, IndexFileError, LibraryNotFound,
                     LockStateError, LockTimeout, NotATable, NotFound, TableBusy, TableError,
                     ValueRefused)
from .fieldlist import FieldListError, FieldsArgument
from .index import Index
from .locks import Lock
from .record import Record
from .table import MODES, Table
from .values import Field

__all__ = [
    "open", "create", "pack", "read_dataframe", "library_version", "library_path",
    "Table", "Record", "Index", "Lock", "Field",
    "Error", "TableError", "NotFound", "AccessDenied", "NotATable", "TableBusy", "LockTimeout",
    "LockStateError", "IndexFileError", "ExpressionError", "ValueRefused", "LibraryNotFound",
    "FieldListError", "UnknownEncoding", "DamagedTableWarning",
]

__version__ = "1.0.104"


def open(path: "os.PathLike[str] | str", mode: str = "shared", encoding: Optional[str] = None,
         strip: bool = True, floats: bool = False) -> Table:
    """Opens a table: mode "shared", "exclusive" or "read-only"."""
    return Table(path, mode, encoding, strip, floats)


def create(path: "os.PathLike[str] | str", fields: FieldsArgument, *, encoding: Optional[str] = None,
           replace: bool = False, mode: str = "shared", strip: bool = True,
           floats: bool = False) -> Table:
    """Creates an empty table (and its memo file, with a memo field) and
    opens it.  ``fields`` as ``"NAME C(20), BORN D, AMOUNT N(10,2), ACTIVE
    L, NOTES M"`` or as tuples (name, type[, width[, decimals]]).  An
    ``encoding`` is written to a .cpg file beside the table.  An existing
    table (or memo file) is replaced only with ``replace=True``."""
    from .memo import memo_file_path

    if mode not in MODES:
        raise ValueError(f"mode is one of {', '.join(MODES)}, not {mode!r}")
    path = os.fspath(path)
    specs = fieldlist.parse(fields)
    if encoding:
        page = codepage.choose(path, encoding)
        codepage.python_codec(page.encoding)
    if not replace:
        if os.path.exists(path):
            raise FileExistsError(f"{path} exists (replace=True replaces it)")
        if any(shape[1] == "M" for shape in specs) and os.path.exists(memo_file_path(path)):
            raise FileExistsError(f"{memo_file_path(path)} exists (replace=True replaces it)")
    handle, status = _lib.create_table(
        os.fsencode(path), [(name.encode("ascii"), letter.encode("ascii"), width, decimals)
                            for name, letter, width, decimals in specs])
    if handle is None:
        from .errors import Call, raise_for
        raise_for(Call.CREATE, status if status < 0 else -999, path, "cannot create the table")
    # A .cpg left from a table this one replaces would misname its code page.
    old = codepage.cpg_path(path)
    if old is not None:
        os.remove(old)
    if encoding:
        with builtins.open(os.path.splitext(path)[0] + ".cpg", "w", encoding="ascii") as cpg:
            cpg.write(page.encoding + "\n")
    table = Table(path, "shared", encoding, strip, floats, _handle=handle)
    if mode != "shared":
        table.close()
        table = Table(path, mode, encoding, strip, floats)
    return table


def pack(path: "os.PathLike[str] | str", memo: bool = True) -> None:
    """Packs a closed table: removes its records marked deleted (with
    ``memo``, into a new compact memo file).  Indexes need a rebuild after."""
    from .errors import Call, raise_for

    status = _lib.L.DbfPack(os.fsencode(os.fspath(path)), 1 if memo else 0)
    raise_for(Call.PACK, status, os.fspath(path), "cannot pack the table")


def read_dataframe(path: "os.PathLike[str] | str", encoding: Optional[str] = None):
    """The whole table as a pandas DataFrame (``Table.to_pandas``)."""
    with Table(path, "read-only", encoding) as table:
        return table.to_pandas()


def library_version() -> tuple:
    """(major, minor, build) of the loaded library."""
    return _lib.version()


def library_path() -> Optional[str]:
    """The library file loaded (loading it if needed)."""
    _lib.load()
    return _lib.loaded_path()
