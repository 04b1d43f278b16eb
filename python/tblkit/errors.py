"""The package's exceptions, and the one table that turns a status of the
library into one of them.

A status from -1 to -5 means different things for different calls, so a
status is always read together with the call that returned it
(``raise_for(Call.LOCK, status, path)``).  Nothing else in the package
looks at a negative status.
"""

from __future__ import annotations

import enum
from typing import Dict, Optional, Tuple, Type

from ._lib import LibraryNotFound

__all__ = [
    "Error", "LibraryNotFound", "TableError", "NotFound", "AccessDenied", "NotATable", "TableBusy",
    "LockTimeout", "LockStateError", "IndexFileError", "ExpressionError", "ValueRefused", "Call",
    "DamagedTableWarning",
]


class Error(Exception):
    """Every error of the package (``LibraryNotFound`` aside, an ``OSError``)."""


class DamagedTableWarning(UserWarning):
    """A table read as far as it is sound: a header that counts more records
    than the file holds gives the records up to its last whole one (as the
    tool's list does), and this warning says how many the header claims."""


class TableError(Error):
    """The library refused a call.  ``status`` is its code, ``meaning`` the
    code in words, ``call`` the library function, ``path`` the file."""

    def __init__(self, call: str, status: int, meaning: str, path: Optional[str] = None,
                 what: Optional[str] = None):
        self.call = call
        self.status = status
        self.meaning = meaning
        self.path = path
        where = f"{path}: " if path else ""
        doing = f"{what}: " if what else ""
        super().__init__(f"{where}{doing}{meaning} ({call} status {status})")


class NotFound(TableError, FileNotFoundError):
    """The table, its memo file or an index file is not there."""


class AccessDenied(TableError, PermissionError):
    """The operating system denied access, or another open holds the file."""


class NotATable(TableError):
    """The file is no DBF table the library can read."""


class TableBusy(TableError):
    """The table or one of its files is open elsewhere (a pack needs it closed)."""


class LockTimeout(TableError):
    """A lock was not granted within the library's 2 seconds."""


class LockStateError(TableError):
    """The lock state of the table forbids the lock or unlock asked for."""


class IndexFileError(TableError):
    """An index file cannot be opened, read, written or built."""


class ExpressionError(IndexFileError):
    """A key expression does not compile for the table, or gives no usable key."""


class ValueRefused(Error, ValueError):
    """A value does not fit its field (range, width, decimals, code page);
    nothing was written."""

    def __init__(self, field: str, message: str):
        self.field = field
        super().__init__(f"field {field}: {message}")


class Call(enum.Enum):
    """The library calls whose statuses the package reads, by family."""

    OPEN = "DbfOpen"
    CREATE = "DbfCreate"
    CLOSE = "DbfClose"
    READ = "DbfReadRec"
    WRITE = "DbfWriteRec"
    DELETE = "DbfDelete"
    LOCK = "DbfLock"
    UNLOCK = "DbfUnlock"
    MEMO_READ = "MemoRead"
    MEMO_WRITE = "MemoWrite"
    INDEX_OPEN = "NdxOpen"
    INDEX_CREATE = "NdxCreate"
    INDEX_REBUILD = "NdxReindex"
    INDEX_SET = "DbfSetIndex"
    SEEK = "DbfSeek"
    SKIP = "DbfSkip"
    PACK = "DbfPack"


_Entry = Tuple[Type[TableError], str]

# Codes that mean one thing whichever call returns them.
_COMMON: Dict[int, _Entry] = {
    -50: (TableError, "not enough memory"),
    -51: (AccessDenied, "the operating system denied access"),
    -52: (TableError, "too many files are open"),
    -53: (NotFound, "the file or its directory was not found"),
    -54: (TableError, "a write was refused (invalid handle)"),
    -55: (TableError, "a write failed (write fault)"),
    -56: (NotATable, "the header or a field descriptor cannot be read (too short or not a table)"),
    -57: (NotATable, "this is not a DBF table (unknown version byte)"),
    -58: (NotFound, "the table has memo fields but its memo file (.DBT) was not found"),
    -999: (TableError, "the operating system reported an error"),
    -110: (IndexFileError, "the index search met page 0"),
    -111: (IndexFileError, "the index header or one of its pages cannot be read whole"),
    -112: (IndexFileError, "an index page or the index header cannot be written whole"),
    -113: (IndexFileError, "no index is attached"),
    -114: (IndexFileError, "the index file cannot be created (or it is open elsewhere)"),
    -115: (IndexFileError, "the index is not open"),
    -116: (ExpressionError, "the key expression gives a logical or memo value, or no usable key"),
    -117: (IndexFileError, "the index file cannot be opened"),
    -118: (IndexFileError, "the index build's work file cannot be created or written"),
    -119: (ExpressionError, "the key expression does not compile for this table"),
}

# Codes -1 to -5, by call.
_BY_CALL: Dict[Call, Dict[int, _Entry]] = {
    Call.CREATE: {-5: (TableError, "the field list does not fit the file format")},
    Call.CLOSE: {-1: (TableError, "the header could not be written back or the file not closed")},
    Call.READ: {-1: (TableError, "the record cannot be read (out of range, or a read failed)")},
    Call.WRITE: {-1: (TableError, "the record cannot be written (a read-only table, or a write failed)")},
    Call.DELETE: {-1: (TableError, "the mark cannot be written (no such record, its lock was not "
                                   "granted in time, or a write failed)")},
    Call.LOCK: {
        -1: (LockTimeout, "the lock was not granted in time (another process holds it)"),
        -2: (LockStateError, "the lock state forbids it"),
        -3: (TableError, "no such record"),
    },
    Call.UNLOCK: {
        -1: (TableError, "the unlock was refused"),
        -2: (LockStateError, "a record cannot be unlocked while the whole table is locked"),
    },
    Call.MEMO_READ: {
        -1: (TableError, "the record cannot be read"),
        -2: (TableError, "the field is not a memo field"),
        -3: (TableError, "the memo file cannot be positioned at the memo's block"),
        -4: (TableError, "the memo file cannot be read"),
    },
    Call.MEMO_WRITE: {
        -1: (TableError, "the record or the memo text cannot be written"),
        -2: (TableError, "the field is not a memo field"),
        -3: (TableError, "the memo field names a block the memo file has not allocated"),
        -4: (TableError, "the memo file cannot be read"),
    },
    Call.INDEX_OPEN: {-1: (IndexFileError, "an index page cannot be read")},
    Call.INDEX_CREATE: {-1: (IndexFileError, "the table cannot be read or the index not written")},
    Call.INDEX_REBUILD: {-1: (IndexFileError, "the table cannot be read or the index not written")},
    Call.INDEX_SET: {-1: (IndexFileError, "no such index slot")},
    Call.SEEK: {-1: (IndexFileError, "an index page cannot be read, or the table cannot be positioned")},
    Call.SKIP: {-1: (IndexFileError, "an index page cannot be read, or the table cannot be positioned")},
    Call.PACK: {
        -1: (TableError, "the table lock was not granted within 2 seconds, or a read, write or "
                         "rename failed, or a memo text is 32,767 bytes or longer"),
        -51: (TableBusy, "the table or its memo file is open elsewhere (close it first)"),
    },
}


def error_for(call: Call, status: int, path: Optional[str] = None,
              what: Optional[str] = None) -> TableError:
    """The exception a failing status of ``call`` stands for."""
    entry = _BY_CALL.get(call, {}).get(status) or _COMMON.get(status)
    if entry is None:
        entry = (TableError, "the library refused the call")
    kind, meaning = entry
    return kind(call.value, status, meaning, path, what)


def raise_for(call: Call, status: int, path: Optional[str] = None,
              what: Optional[str] = None) -> None:
    """Raises the exception of ``status`` when it is negative."""
    if status < 0:
        raise error_for(call, status, path, what)
