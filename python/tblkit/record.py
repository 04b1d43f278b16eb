"""Records as Python sees them, and the decoding of whole record images.

A ``Record`` is a ``dict`` of field name to value (so ``dict(rec)``,
``rec["NAME"]`` and ``json.dumps(rec)`` work as for any dict) that also
carries its record number and deletion mark: ``rec.recno``,
``rec.deleted``, and ``rec.NAME`` for a field whose name is no attribute of
dict.

Images are decoded a whole record at a time: one ``struct`` unpacking cuts
an image into its fields and a reader per field (``values.reader``) makes
each value.  Memo fields are the exception, their texts come from the
library by record (``memo_text``).
"""

from __future__ import annotations

import struct
from typing import Any, Callable, Iterator, List, Optional, Sequence

from .values import Field


class Record(dict):
    """A record's values by field name, with ``recno`` and ``deleted``."""

    __slots__ = ("recno", "deleted")

    def __getattr__(self, name: str) -> Any:
        try:
            return self[name]
        except KeyError:
            for key in self:
                if key.upper() == name.upper():
                    return self[key]
        raise AttributeError(f"the record has no field {name}")

    def __repr__(self) -> str:
        mark = " deleted" if self.deleted else ""
        return f"<Record {self.recno}{mark} {dict.__repr__(self)}>"

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Record):
            return (dict.__eq__(self, other) and self.recno == other.recno
                    and self.deleted == other.deleted)
        return dict.__eq__(self, other)

    __hash__ = None  # type: ignore[assignment]


class RecordDecoder:
    """Turns record images into Records.

    ``readers`` holds one function per field (None for a memo field);
    ``memo_text(field, recno)`` gives a memo field's text.
    """

    def __init__(self, fields: Sequence[Field], record_length: int,
                 readers: Sequence[Optional[Callable[[bytes], Any]]],
                 memo_text: Callable[[Field, int, bytes], Any]):
        self.fields = list(fields)
        self.record_length = record_length
        self.names = [field.name for field in fields]
        self._layout = self._unpacker(fields, record_length)
        self._readers = list(readers)
        self._memos = [(i, field) for i, field in enumerate(fields) if readers[i] is None]
        self._memo_text = memo_text

    @staticmethod
    def _unpacker(fields: Sequence[Field], record_length: int) -> struct.Struct:
        # Fields in record order, with padding for gaps a damaged or unusual
        # header leaves (a field past the record's end reads as what remains).
        parts = ["1s"]
        at = 1
        for field in sorted(fields, key=lambda f: f.offset):
            if field.offset > at:
                parts.append(f"{field.offset - at}x")
                at = field.offset
            parts.append(f"{field.width}s")
            at += field.width
        if at < record_length:
            parts.append(f"{record_length - at}x")
        return struct.Struct("<" + "".join(parts))

    def _plain(self) -> bool:
        return all(b.offset >= a.offset + a.width for a, b in zip(self.fields, self.fields[1:])) \
            and (not self.fields or self.fields[-1].offset + self.fields[-1].width <= self.record_length)

    def decode_one(self, image: bytes, recno: int) -> Record:
        return next(self.decode_many(image, recno))

    def decode_many(self, images: bytes, first_recno: int) -> Iterator[Record]:
        """Records from consecutive images, the first numbered first_recno."""
        if len(images) % self.record_length:
            raise ValueError("images are not whole records")
        if not self._plain():
            yield from self._decode_sliced(images, first_recno)
            return
        names = self.names
        readers = self._readers
        memos = self._memos
        recno = first_recno
        if not memos:
            for parts in self._layout.iter_unpack(images):
                record = Record(zip(names, [read(part) for read, part in zip(readers, parts[1:])]))
                record.recno = recno
                record.deleted = parts[0] == b"*"
                recno += 1
                yield record
            return
        for parts in self._layout.iter_unpack(images):
            values: List[Any] = []
            for read, part in zip(readers, parts[1:]):
                values.append(read(part) if read is not None else part)
            for i, field in memos:
                values[i] = self._memo_text(field, recno, values[i])
            record = Record(zip(names, values))
            record.recno = recno
            record.deleted = parts[0] == b"*"
            recno += 1
            yield record

    def _decode_sliced(self, images: bytes, first_recno: int) -> Iterator[Record]:
        length = self.record_length
        for n in range(len(images) // length):
            image = images[n * length:(n + 1) * length]
            values: List[Any] = []
            for field, read in zip(self.fields, self._readers):
                part = image[field.offset:field.offset + field.width]
                values.append(read(part) if read is not None
                              else self._memo_text(field, first_recno + n, part))
            record = Record(zip(self.names, values))
            record.recno = first_recno + n
            record.deleted = image[:1] == b"*"
            yield record
