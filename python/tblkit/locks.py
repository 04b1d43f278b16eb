"""Record and table locks as context managers.

The library's locks are byte-range locks far past the file's data, shared
by every process that uses the library: a record lock keeps out another
process's lock of that record and of the whole table, the table lock keeps
out every other lock.  A table holds one lock at a time: locking a record
releases the record lock it held, and while it holds the table lock every
record lock is already granted.  A lock another process holds makes the
library wait 2 seconds and refuse: ``LockTimeout``.

``with table.lock(recno):`` and ``with table.lock():`` restore on exit
what the table held on entry, so that nested blocks keep the outer lock:
a record lock taken inside a table lock takes and releases nothing, and a
lock taken while another record was locked gives that record's lock back.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Optional

from . import _lib
from .errors import Call, raise_for

if TYPE_CHECKING:
    from .table import Table

WHOLE_TABLE = 0
NO_LOCK = -1


class Lock:
    """A lock of one record (``recno``) or of the whole table (``recno`` 0)."""

    def __init__(self, table: "Table", recno: Optional[int] = None):
        self._table = table
        self.recno = WHOLE_TABLE if recno is None else int(recno)
        self._held_before = NO_LOCK
        self._taken = False

    def acquire(self) -> "Lock":
        handle = self._table._handle()
        self._held_before = _lib.lock_state(handle)
        if self._held_before == WHOLE_TABLE or self._held_before == self.recno:
            self._taken = False  # already covered: nothing to take or give back
            return self
        status = _lib.L.DbfLock(handle, self.recno)
        what = "the table" if self.recno == WHOLE_TABLE else f"record {self.recno}"
        raise_for(Call.LOCK, status, self._table.path, f"cannot lock {what}")
        self._taken = True
        return self

    def release(self) -> None:
        if not self._taken:
            return
        self._taken = False
        handle = self._table._handle_or_none()
        if handle is None:
            return  # closing the table ended its locks
        if _lib.lock_state(handle) != NO_LOCK:
            status = _lib.L.DbfUnlock(handle, _lib.lock_state(handle))
            raise_for(Call.UNLOCK, status, self._table.path, "cannot unlock")
        if self._held_before > 0:
            status = _lib.L.DbfLock(handle, self._held_before)
            raise_for(Call.LOCK, status, self._table.path,
                      f"record {self._held_before}'s lock was given up and cannot be taken again")

    def __enter__(self) -> "Lock":
        return self.acquire()

    def __exit__(self, *exc) -> None:
        self.release()

    def __repr__(self) -> str:
        what = "table" if self.recno == WHOLE_TABLE else f"record {self.recno}"
        return f"<Lock {what} of {self._table.path}>"


def relock_after(table: "Table", held: int) -> None:
    """Takes back a record lock the library released inside a call
    (``DbfDelete`` and ``DbfRecall`` lock the record they mark themselves)."""
    handle = table._handle()
    if held > 0 and _lib.lock_state(handle) != held:
        status = _lib.L.DbfLock(handle, held)
        raise_for(Call.LOCK, status, table.path,
                  f"record {held}'s lock was given up by the mark and cannot be taken again")
