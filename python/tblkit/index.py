"""An NDX index attached to a table: key search and walks in key order.

Keys are given as Python values by the index's key type: ``str`` for a
character index (in the table's code page; a shorter text finds the first
key that begins with it), a number or ``datetime.date`` for a numeric one
(a date index keeps day numbers).

Each index keeps its own position in the library.  A walk remembers the
record it stands on; when anything else moved that index (a seek, another
walk) or the table was written since its last step, it first brings the
index back to that record, so that interleaved walks, seeks and writes
never derail it.  A record whose key a write changes during a walk is met
again at its new place in key order.
"""

from __future__ import annotations

import datetime
import decimal
from typing import TYPE_CHECKING, Any, Iterator, Optional

from . import _lib
from .errors import Call, IndexFileError, ValueRefused, raise_for
from .record import Record

if TYPE_CHECKING:
    from .table import Table


class Index:
    """One index file attached to a table (``Table.create_index``,
    ``Table.open_index``)."""

    def __init__(self, table: "Table", path: str, slot: int):
        self.table = table
        self.path = path
        self._slot = slot
        self._walker: Optional[object] = None

    # -- description -------------------------------------------------------

    def _key(self):
        return _lib.index_key(self.table._handle(), self._checked_slot())

    @property
    def expression(self) -> str:
        """The key expression stored in the index file."""
        return self._key()[2].decode("latin-1")

    @property
    def key_type(self) -> str:
        """"C" for character keys, "N" for numeric keys (numbers and dates)."""
        return "C" if self._key()[0] == _lib.NDX_KEY_CHARACTER else "N"

    @property
    def key_length(self) -> int:
        return self._key()[1]

    @property
    def closed(self) -> bool:
        return self._slot < 0

    def _checked_slot(self) -> int:
        if self._slot < 0:
            raise IndexFileError("NdxClose", -115, "the index is closed", self.path)
        return self._slot

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"slot {self._slot}"
        return f"<Index {self.path} ({state})>"

    # -- search --------------------------------------------------------------

    def _seek(self, key: Any) -> int:
        handle = self.table._handle()
        slot = self._checked_slot()
        with self.table._navigating(slot):
            if self.key_type == "C":
                status = _lib.seek_text(handle, self._text_key(key))
            else:
                status = _lib.seek_number(handle, self._number_key(key))
        self._walker = None
        raise_for(Call.SEEK, status, self.path, f"cannot seek {key!r}")
        return status

    def _text_key(self, key: Any) -> bytes:
        if not isinstance(key, str):
            raise TypeError(f"{self.path} has character keys: seek a str, not {type(key).__name__}")
        try:
            data = self.table._encode(key)
        except ValueError as error:
            raise ValueRefused("key", str(error)) from None
        if b"\x00" in data:
            raise ValueRefused("key", "a key cannot hold the character U+0000")
        return data

    def _number_key(self, key: Any) -> float:
        if isinstance(key, datetime.datetime):
            key = key.date()
        if isinstance(key, datetime.date):
            digits = f"{key.year:04d}{key.month:02d}{key.day:02d}".encode("ascii")
            status, day = _lib.date_to_day_number(digits)
            if status < 0:
                raise ValueRefused("key", f"{key} has no day number")
            return day
        if isinstance(key, bool) or not isinstance(key, (int, float, decimal.Decimal)):
            raise TypeError(f"{self.path} has numeric keys: seek a number or a date, "
                            f"not {type(key).__name__}")
        return float(key)

    def seek(self, key: Any) -> Optional[Record]:
        """The first record whose key is ``key`` (or, for a shorter text,
        begins with it), or None."""
        status = self._seek(key)
        if status not in (_lib.NDX_SEEK_EXACT, _lib.NDX_SEEK_PARTIAL):
            return None
        return self.table._current_record()

    def __contains__(self, key: Any) -> bool:
        return self.seek(key) is not None

    # -- walks ---------------------------------------------------------------

    def __iter__(self) -> Iterator[Record]:
        """Every record in key order (deleted ones too, with ``deleted`` set)."""
        return self._walk(None)

    def from_key(self, key: Any) -> Iterator[Record]:
        """The records in key order from the first key not less than ``key``."""
        return self._walk(key)

    def _walk(self, key: Any) -> Iterator[Record]:
        table = self.table
        me = object()
        if key is None:
            handle = table._handle()
            slot = self._checked_slot()
            with table._navigating(slot):
                status = _lib.L.NdxTop(handle)
            raise_for(Call.SEEK, status, self.path, "cannot go to the first key")
            if _lib.index_entry_record(handle, slot) == 0:
                return
        elif self._seek(key) == _lib.NDX_SEEK_EOF:
            return
        self._walker = me
        writes = table._writes
        while True:
            record = table._current_record()
            yield record
            handle = table._handle()
            slot = self._checked_slot()
            with table._navigating(slot):
                if self._walker is not me or table._writes != writes:
                    # Something moved the index: stand on this record's entry again.
                    _lib.L.DbfGo(handle, record.recno)
                status = _lib.L.DbfSkip(handle, 1)
            self._walker = me
            writes = table._writes
            if status == _lib.DBF_EOF:
                return
            raise_for(Call.SKIP, status, self.path, "the walk in key order stopped")

    # -- maintenance ------------------------------------------------------------

    def rebuild(self) -> None:
        """Builds the index anew from every record of the table."""
        # The build takes the table lock and keeps it: the lock block gives
        # back what the table held before.
        with self.table.lock():
            status = _lib.L.NdxReindex(self.table._handle(), self._checked_slot())
        self._walker = None
        raise_for(Call.INDEX_REBUILD, status, self.path, "cannot rebuild the index")

    def close(self) -> None:
        """Detaches the index from its table."""
        if self._slot >= 0:
            self.table._close_index(self)
