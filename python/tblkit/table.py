"""An open table: records by number and in order, writes, locks, indexes.

A ``Table`` owns the library's handle from ``DbfOpen`` (or ``DbfCreate``)
and gives it back with ``DbfClose`` on ``close()``, at the end of a
``with`` block (also when it ends with an exception) or when the object is
collected.

Order and the index writes keep current.  Iterating the table goes in its
order: by record number, or by the index given to ``set_order``.  Writes
keep one index current, as the library does: the one most recently
created, opened or given to ``set_order`` (``set_order(None)`` returns to
record order and leaves that index current); the other attached indexes
need ``rebuild()``.  Reads by record number never move an index.

Writes are whole records: a record image is built in Python (every value
checked first by the rules of ``values.py``: a value that does not fit
raises ``ValueRefused`` before anything is written), copied into the
table's record buffer and written with one ``DbfWriteRec``; memo texts
follow with ``MemoWrite``.  An append, and an update that writes a memo
text, take the table lock for their duration when the table is shared and
holds no lock, since two processes appending at once could pick the same
place.  Reads copy whole record images, one library call per record, and
decode them in bulk (``record.py``).
"""

from __future__ import annotations

import contextlib
import os
import warnings
from typing import Any, Dict, Iterator, List, Mapping, Optional, Sequence, Tuple

from . import _lib, codepage, memo, values
from .errors import (Call, DamagedTableWarning, Error, LockStateError, NotATable, TableError, ValueRefused,
                     raise_for)
from .index import Index
from .locks import NO_LOCK, Lock, relock_after
from .record import Record, RecordDecoder
from .writes import RecordBuilder

MODES = {
    "shared": _lib.DBF_OPEN_SHARED,
    "exclusive": _lib.DBF_OPEN_EXCLUSIVE,
    "read-only": _lib.DBF_OPEN_READONLY,
}
_FIRST_BATCH = 32
_LAST_BATCH = 2048


def _path_bytes(path: "os.PathLike[str] | str") -> bytes:
    return os.fsencode(os.fspath(path))


class Table:
    """An open DBF table (``tblkit.open``, ``tblkit.create``).

    ``mode``: "shared" (others may read and write), "exclusive" (no other
    open) or "read-only".  ``encoding``: the code page of the text, else
    chosen as ``codepage.choose`` says.  ``strip``: drop trailing blanks of
    C fields.  ``floats``: N and F fields with decimals read as ``float``
    instead of ``Decimal``.
    """

    def __init__(self, path: "os.PathLike[str] | str", mode: str = "shared",
                 encoding: Optional[str] = None, strip: bool = True, floats: bool = False,
                 _handle: Optional[_lib.TableHandle] = None):
        if mode not in MODES:
            raise ValueError(f"mode is one of {', '.join(MODES)}, not {mode!r}")
        self.path = os.fspath(path)
        self.mode = mode
        self._options = (encoding, strip, floats)
        self._table: Optional[_lib.TableHandle] = None
        self._pid = os.getpid()
        self.code_page = codepage.choose(self.path, encoding) if os.path.isfile(self.path) \
            else codepage.CodePage("", "none")
        self._decode = codepage.decoder(self.code_page)
        self._encode = codepage.encoder(self.code_page)
        opened = _handle is None
        if opened:
            _handle = self._open_handle()
        self._table = _handle
        self._indexes: List[Index] = []
        self._order: Optional[Index] = None
        self._writes = 0
        self._load_fields()
        if opened:
            self._warn_of_damaged_structure()

    # -- opening and closing ---------------------------------------------------

    def _open_handle(self) -> _lib.TableHandle:
        handle, status = _lib.open_table(_path_bytes(self.path), MODES[self.mode])
        if handle is None:
            raise_for(Call.OPEN, status if status < 0 else -999, self.path, "cannot open the table")
        count = _lib.L.DbfReccount(handle)
        if count < 0:
            # The library reads the count signed: from 2^31 on it sees no
            # records and refuses every one.
            _lib.L.DbfClose(handle)
            raise NotATable(Call.OPEN.value, -1,
                            f"the header counts {count & 0xFFFFFFFF} records (bytes 4-7), more than "
                            f"a table holds (2147483647 at most): the count is damaged",
                            self.path, "cannot open the table")
        return handle

    def _load_fields(self) -> None:
        handle = self._handle()
        encoding, strip, floats = self._options
        self.fields: List[values.Field] = []
        for number, (name, letter, width, decimals, offset) in enumerate(_lib.field_layout(handle)):
            self.fields.append(values.Field(name.decode("latin-1"), letter, width, decimals,
                                            number, offset))
        self._by_name: Dict[str, values.Field] = {}
        for field in self.fields:
            self._by_name.setdefault(field.name.upper(), field)
        readers = [None if field.type == "M" else
                   values.reader(field, self._decode, strip, floats) for field in self.fields]
        self._builder = RecordBuilder(self.fields, self.field, self._encode)
        self._decoder = RecordDecoder(self.fields, _lib.record_length(handle), readers,
                                      self._memo_text, self.code_page.codec, strip, floats)

    def _warn_of_damaged_structure(self) -> None:
        """Warns (DamagedTableWarning) of each fault that makes every record
        read wrong, as ``tblkit check`` finds them and ``tblkit list``
        refuses the table for them: the record length against the field
        widths, the terminator after the field descriptors, and the deletion
        byte that starts the first record."""
        record = self._handle().contents
        header_length, record_length = record.headerLength & 0xFFFF, record.recordLength & 0xFFFF
        widths = 1 + sum(field.width for field in self.fields)
        faults = []
        if widths != record_length:
            faults.append(f"the header gives records of {record_length} bytes, the fields "
                          f"add up to {widths}")
        terminator = 32 + 32 * len(self.fields)
        try:
            with open(self.path, "rb") as file:
                file.seek(terminator)
                end = file.read(1)
                file.seek(header_length)
                first = file.read(1)
                size = os.fstat(file.fileno()).st_size
        except OSError:
            return
        if end != b"\r":
            faults.append(f"the field descriptors are not ended by 0x0D at byte {terminator}")
        held = size - header_length >= record_length > 0
        if held and first not in (b" ", b"*"):
            faults.append(f"the first record does not start with a deletion byte (blank or *) at "
                          f"byte {header_length}, the header length, but with {first!r}: "
                          f"the records start elsewhere")
        for fault in faults:
            warnings.warn(f"{self.path}: {fault}; the table is damaged and its values read wrong "
                          f"(tblkit check shows what is wrong)", DamagedTableWarning, stacklevel=3)

    def _handle(self) -> _lib.TableHandle:
        if self._table is None:
            raise Error(f"{self.path}: the table is closed")
        if self._pid != os.getpid():
            # A forked child shares the parent's descriptors and would share
            # its locks: it opens the table again.
            raise Error(f"{self.path}: a table cannot be used across fork(); open it again")
        return self._table

    def _handle_or_none(self) -> Optional[_lib.TableHandle]:
        return self._table

    @property
    def closed(self) -> bool:
        return self._table is None

    def close(self) -> None:
        """Writes the header back if needed and releases the table, its
        indexes and its locks."""
        handle, self._table = self._table, None
        if handle is None:
            return
        if self._pid != os.getpid():
            return  # the parent's table: a forked child writes nothing back
        for index in self._indexes:
            index._slot = -1
        self._indexes = []
        self._order = None
        status = _lib.L.DbfClose(handle)
        raise_for(Call.CLOSE, status, self.path, "closing failed")

    def __enter__(self) -> "Table":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_table", None) is not None:
            with contextlib.suppress(Exception):
                self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self)} records"
        return f"<Table {self.path} ({self.mode}, {state})>"

    # -- description -------------------------------------------------------------

    @property
    def field_names(self) -> List[str]:
        return [field.name for field in self.fields]

    @property
    def encoding(self) -> str:
        """The code page in use ("" for none: text as UTF-8)."""
        return self.code_page.encoding

    def field(self, name: str) -> values.Field:
        """The field of that name (letter case ignored; the first of two
        names that differ only in case)."""
        found = self._by_name.get(name.upper())
        if found is None:
            raise ValueRefused(name, f"{self.path} has no such field "
                                     f"(it has {', '.join(self.field_names)})")
        return found

    def __len__(self) -> int:
        """The records in the table, those other processes appended since
        it was opened included (an exclusive table has no others)."""
        handle = self._handle()
        if self.mode == "exclusive":
            return _lib.L.DbfReccount(handle)
        return _lib.caught_up_count(handle, _path_bytes(self.path))

    # -- navigation helpers ------------------------------------------------------

    @contextlib.contextmanager
    def _navigating(self, slot: int):
        """Runs library calls with ``slot`` ordering them (-1: record order),
        then gives the order back to the index writes keep current."""
        handle = self._handle()
        kept = _lib.controlling_index(handle)
        _lib.set_controlling_index(handle, slot)
        try:
            yield handle
        finally:
            _lib.set_controlling_index(handle, kept)

    def _current_record(self) -> Record:
        handle = self._handle()
        return self._decoder.decode_one(_lib.record_image(handle), _lib.current_record(handle))

    def _memo_text(self, field: values.Field, recno: int, stored: bytes) -> Optional[str]:
        if memo.block_number(stored) is None:
            return None
        with self._navigating(-1) as handle:
            result, data = _lib.memo_read(handle, field.number, recno)
        raise_for(Call.MEMO_READ, result, self.path, f"record {recno}, memo field {field.name}")
        block = memo.block_number(stored) or 0
        if result == 0 and block > 0:
            # No text read from a block past the memo file's end is no empty
            # text but one the file lacks.
            path = memo.memo_file_path(self.path)
            size = os.path.getsize(path)
            if block * memo.BLOCK_SIZE >= size:
                raise TableError(Call.MEMO_READ.value, -1,
                                 f"memo block {block} lies beyond the end of {path} ({size} bytes)",
                                 self.path, f"record {recno}, memo field {field.name}")
        if result >= _lib.MEMO_MAX_LENGTH:
            data = memo.read_stored_text(memo.memo_file_path(self.path), block)
        return self._decode(data)

    def _read_image(self, recno: int) -> bytes:
        with self._navigating(-1) as handle:
            images, done, _ = _lib.read_records(handle, recno, 1)
        if not done:
            count = len(self)
            if 1 <= recno <= count:
                raise TableError(Call.READ.value, -1, "the record cannot be read", self.path,
                                 f"record {recno}")
            raise IndexError(f"{self.path} has no record {recno} (it has {count})")
        return images

    # -- reading -------------------------------------------------------------------

    def __getitem__(self, recno: int) -> Record:
        """Record ``recno`` (1-based); IndexError when there is none."""
        if isinstance(recno, bool) or not isinstance(recno, int):
            raise TypeError("records are numbered from 1: index a table with an int")
        return self._decoder.decode_one(self._read_image(recno), recno)

    def __iter__(self) -> Iterator[Record]:
        """Every record in the table's order, deleted ones too (``deleted``)."""
        if self._order is not None:
            return iter(self._order)
        return self.records()

    def records(self, start: int = 1, deleted: bool = True) -> Iterator[Record]:
        """The records by record number from ``start``; ``deleted=False``
        leaves out the records marked deleted."""
        recno = max(1, start)
        batch = _FIRST_BATCH
        while True:
            count = len(self)
            if recno > count:
                return
            wanted = min(batch, count - recno + 1)
            with self._navigating(-1) as handle:
                images, done, _ = _lib.read_records(handle, recno, wanted)
            short = done < wanted and recno + done <= len(self)
            held = _lib.whole_records(self._handle(), _path_bytes(self.path)) if short else None
            if short and (held is None or recno + done <= held):
                raise TableError(Call.READ.value, -1, "the record cannot be read", self.path,
                                 f"record {recno + done}")
            if done:
                for record in self._decoder.decode_many(images, recno):
                    if deleted or not record.deleted:
                        yield record
            if short:
                # The header counts records the file lacks: stop at its last
                # whole one, as the tool's list does, rather than invent them.
                warnings.warn(f"{self.path}: the header counts {len(self)} records, the file "
                              f"holds {held} whole ones; read up to record {held}",
                              DamagedTableWarning, stacklevel=2)
                return
            recno += done
            batch = min(batch * 2, _LAST_BATCH)

    def to_pandas(self):
        """The records as a pandas DataFrame with typed columns (pandas must
        be importable); the deletion mark is the column ``_deleted``."""
        from . import frames
        return frames.to_dataframe(self)

    # -- writing ---------------------------------------------------------------------

    def _shared_and_unlocked(self) -> bool:
        handle = self._handle()
        return self.mode == "shared" and _lib.lock_state(handle) == NO_LOCK

    def _write_memos(self, recno: int, memos: Sequence[Tuple[values.Field, Optional[bytes]]]
                     ) -> None:
        handle = self._handle()
        for field, text in memos:
            if text is None:
                continue
            written = _lib.memo_write(handle, field.number, recno, text)
            raise_for(Call.MEMO_WRITE, written, self.path,
                      f"record {recno}, memo field {field.name}")
            if written != len(text):
                raise TableError(Call.MEMO_WRITE.value, -1, "the memo write was cut short",
                                 self.path, f"record {recno}, memo field {field.name}")

    def append(self, mapping: Optional[Mapping[str, Any]] = None, **named: Any) -> int:
        """Appends a record of the values given (the other fields blank) and
        returns its number."""
        pairs = self._builder.pairs(mapping, named)
        image = bytearray(b" " * _lib.record_length(self._handle()))
        memos = self._builder.build(image, pairs)
        lock = Lock(self) if self._shared_and_unlocked() else contextlib.nullcontext()
        with lock:
            handle = self._handle()
            _lib.set_record_image(handle, bytes(image))
            self._writes += 1
            status = _lib.L.DbfWriteRec(handle, 0)
            raise_for(Call.WRITE, status, self.path, "cannot append a record")
            recno = _lib.current_record(handle)
            self._write_memos(recno, memos)
        return recno

    def update(self, recno: int, mapping: Optional[Mapping[str, Any]] = None,
               **named: Any) -> None:
        """Rewrites the fields given of record ``recno``; the others keep what
        the file holds."""
        pairs = self._builder.pairs(mapping, named)
        image = bytearray(self._read_image(recno))
        memos = self._builder.build(image, pairs)
        writes_memo = any(text is not None for _, text in memos)
        lock = Lock(self) if writes_memo and self._shared_and_unlocked() \
            else contextlib.nullcontext()
        with lock:
            handle = self._handle()
            _lib.set_record_image(handle, bytes(image))
            self._writes += 1
            status = _lib.L.DbfWriteRec(handle, recno)
            raise_for(Call.WRITE, status, self.path, f"cannot write record {recno}")
            self._write_memos(recno, memos)

    def _mark(self, recno: int, delete: bool) -> None:
        if isinstance(recno, bool) or not isinstance(recno, int):
            raise TypeError("records are numbered from 1")
        if not 1 <= recno <= len(self):
            raise IndexError(f"{self.path} has no record {recno} (it has {len(self)})")
        held = _lib.lock_state(self._handle())
        with self._navigating(-1) as handle:
            self._writes += 1
            status = (_lib.L.DbfDelete if delete else _lib.L.DbfRecall)(handle, recno)
        raise_for(Call.DELETE, status, self.path,
                  f"cannot {'delete' if delete else 'recall'} record {recno}")
        relock_after(self, held)

    def delete(self, recno: int) -> None:
        """Marks record ``recno`` deleted (``pack`` removes it)."""
        self._mark(recno, True)

    def recall(self, recno: int) -> None:
        """Clears record ``recno``'s deletion mark."""
        self._mark(recno, False)

    def pack(self, memo: bool = True) -> None:
        """Removes the records marked deleted; with ``memo`` the memo texts
        are copied into a new, compact memo file.  The table is closed for
        the pack and opened again, and its indexes are rebuilt.  The table
        must hold no lock (closing it would end the lock)."""
        handle = self._handle()
        if self.mode == "read-only":
            raise TableError(Call.PACK.value, -1, "a table opened read-only is not packed",
                             self.path)
        if _lib.lock_state(handle) != NO_LOCK:
            raise LockStateError(Call.PACK.value, -2, "the table holds a lock, which closing it for "
                                 "the pack would end: release it first", self.path)
        attached = [(index, index.path) for index in self._indexes]
        kept = _lib.controlling_index(handle)
        maintained = next((i for i in self._indexes if i._slot == kept), None)
        order = self._order
        self._table = None
        status = _lib.L.DbfClose(handle)
        raise_for(Call.CLOSE, status, self.path, "closing for the pack failed")
        packed = _lib.L.DbfPack(_path_bytes(self.path), 1 if memo else 0)
        self._table = self._open_handle()
        self._load_fields()
        self._indexes = []
        self._order = None
        for index, path in attached:
            index._slot = -1
            self._attach(index, _lib.L.NdxOpen(self._handle(), _path_bytes(path)), Call.INDEX_OPEN)
            index.rebuild()
        if maintained is not None:
            self.set_order(maintained)
        self._order = order
        self._writes += 1
        raise_for(Call.PACK, packed, self.path, "cannot pack the table")

    # -- locks ------------------------------------------------------------------------

    def lock(self, recno: Optional[int] = None) -> Lock:
        """``with table.lock(recno):`` locks one record, ``with table.lock():``
        the whole table; ``LockTimeout`` when another process holds it."""
        return Lock(self, recno)

    # -- indexes ------------------------------------------------------------------------

    @property
    def indexes(self) -> List[Index]:
        return list(self._indexes)

    @property
    def order(self) -> Optional[Index]:
        """The index iteration follows, or None for record order."""
        return self._order

    def _attach(self, index: Index, slot: int, call: Call) -> Index:
        raise_for(call, slot, index.path, "cannot attach the index")
        index._slot = slot
        index._walker = None
        self._indexes.append(index)
        return index

    def create_index(self, path: "os.PathLike[str] | str", expression: str) -> Index:
        """Builds an index over ``expression`` (a field name, or a key
        expression such as ``UPPER(NAME)`` or ``DTOS(BORN)+NAME``) into the
        file ``path``, replacing it, and attaches it; writes keep it current."""
        index = Index(self, os.fspath(path), -1)
        try:
            text = expression.encode("ascii")
        except UnicodeEncodeError:
            raise ValueRefused("expression", f"{expression!r} is not ASCII") from None
        # The build takes the table lock and keeps it: the lock block gives
        # back what the table held before.
        with self.lock():
            slot = _lib.L.NdxCreate(self._handle(), _path_bytes(path), text)
        return self._attach(index, slot, Call.INDEX_CREATE)

    def open_index(self, path: "os.PathLike[str] | str") -> Index:
        """Attaches an existing index file; writes keep it current."""
        index = Index(self, os.fspath(path), -1)
        if not os.path.exists(index.path):
            raise_for(Call.INDEX_OPEN, -53, index.path, "cannot open the index")
        slot = _lib.L.NdxOpen(self._handle(), _path_bytes(path))
        return self._attach(index, slot, Call.INDEX_OPEN)

    def set_order(self, index: Optional[Index]) -> None:
        """Iteration follows ``index`` (None: record order).  An index given
        here becomes the one writes keep current."""
        if index is None:
            self._order = None
            return
        if index.table is not self or index.closed:
            raise Error(f"{index.path} is not attached to {self.path}")
        status = _lib.L.DbfSetIndex(self._handle(), index._slot)
        raise_for(Call.INDEX_SET, status, index.path, "cannot order the table")
        self._order = index

    def _close_index(self, index: Index) -> None:
        status = _lib.L.NdxClose(self._handle(), index._slot)
        index._slot = -1
        self._indexes = [i for i in self._indexes if i is not index]
        if self._order is index:
            self._order = None
        raise_for(Call.INDEX_SET, status, index.path, "cannot close the index")
