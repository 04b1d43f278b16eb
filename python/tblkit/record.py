"""Records as Python sees them, and the decoding of whole record images.

A ``Record`` is a ``dict`` of field name to value (so ``dict(rec)``,
``rec["NAME"]`` and ``json.dumps(rec)`` work as for any dict) that also
carries its record number and deletion mark: ``rec.recno``,
``rec.deleted``, and ``rec.NAME`` for a field whose name is no attribute of
dict.

Images are decoded in batches (``RecordDecoder``); memo fields are the
exception, their texts come from the library by record (``memo_text``).
"""

from __future__ import annotations

import datetime
import decimal
import functools
import itertools
import re
import struct
from typing import Any, Callable, List, Optional, Sequence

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
    """Turns batches of record images into Records, a column at a time.

    ``readers`` holds one function per field (None for a memo field), the
    reference reading of its bytes (``values.reader``); ``memo_text(field,
    recno, stored)`` gives a memo field's text.

    One ``struct`` unpacking cuts the batch into fields, and each field's
    column is decoded in bulk where one check of the whole column shows
    every value in the common form (digits between blanks, text that
    decodes, dates and letters seen before): one decode of the joined texts,
    ``int`` or ``Decimal`` mapped over the column.  A column with any other
    value goes through the field's reader value by value, so both give the
    same values.
    """

    def __init__(self, fields: Sequence[Field], record_length: int,
                 readers: Sequence[Optional[Callable[[bytes], Any]]],
                 memo_text: Callable[[Field, int, bytes], Any], codec: str = "utf-8",
                 strip: bool = True, floats: bool = False):
        self.fields = list(fields)
        self.record_length = record_length
        self.names = [field.name for field in fields]
        self._readers = list(readers)
        self._memo_text = memo_text
        self._unpack = self._layout()
        self._columns = [self._column_decoder(field, read, codec, strip, floats)
                         for field, read in zip(self.fields, self._readers)]

    def _layout(self) -> Optional[struct.Struct]:
        """The unpacking of an image into its fields, or None when fields
        overlap or pass the record's end (a damaged header)."""
        parts, at = ["1s"], 1
        for field in self.fields:
            if field.offset < at or field.offset + field.width > self.record_length:
                return None
            if field.offset > at:
                parts.append(f"{field.offset - at}x")
            parts.append(f"{field.width}s")
            at = field.offset + field.width
        if at < self.record_length:
            parts.append(f"{self.record_length - at}x")
        return struct.Struct("".join(parts))

    @staticmethod
    def _column_decoder(field: Field, read, codec: str, strip: bool, floats: bool):
        if read is None:
            return None
        slow = functools.partial(_each, read)
        blank = b" " * field.width
        if field.numeric:
            if field.decimals == 0:
                allowed, convert = _INT_BYTES, int
            else:
                allowed, convert = _DECIMAL_BYTES, float if floats else decimal.Decimal
            return functools.partial(_numbers, allowed, convert, blank, slow)
        if field.type == "D":
            return functools.partial(_dates, {blank: None}, read)
        if field.type == "L" and field.width == 1:
            return functools.partial(_logicals, slow)
        if field.type == "C" and _bulk_codec(codec):
            return functools.partial(_texts, codec, strip, slow)
        return slow

    def decode_one(self, image: bytes, recno: int) -> Record:
        return self.decode_many(image, recno)[0]

    def decode_many(self, images: bytes, first_recno: int) -> List[Record]:
        """Records from consecutive images, the first numbered first_recno."""
        length = self.record_length
        if not images or len(images) % length:
            raise ValueError("images are not whole records")
        count = len(images) // length
        if self._unpack is None:
            return self._decode_sliced(images, first_recno)
        columns = list(zip(*self._unpack.iter_unpack(images)))
        flags = columns[0]
        values = []
        memos = []
        for number, (decode, column) in enumerate(zip(self._columns, columns[1:])):
            if decode is None:
                memos.append((number, column))
                values.append(column)
            else:
                values.append(decode(column))
        records = list(map(Record, map(zip, itertools.repeat(self.names), zip(*values))))
        recnos = range(first_recno, first_recno + count)
        any(map(setattr, records, itertools.repeat("recno"), recnos))
        any(map(setattr, records, itertools.repeat("deleted"), map(b"*".__eq__, flags)))
        for number, column in memos:
            field = self.fields[number]
            for record, recno, stored in zip(records, recnos, column):
                record[field.name] = self._memo_text(field, recno, stored)
        return records

    def _decode_sliced(self, images: bytes, first_recno: int) -> List[Record]:
        length = self.record_length
        records = []
        for n in range(len(images) // length):
            image = images[n * length:(n + 1) * length]
            record = Record()
            for field, read in zip(self.fields, self._readers):
                part = image[field.offset:field.offset + field.width]
                record[field.name] = (read(part) if read is not None
                                      else self._memo_text(field, first_recno + n, part))
            record.recno = first_recno + n
            record.deleted = image[:1] == b"*"
            records.append(record)
        return records


_SEPARATOR = b"\x1f"
# The bytes of numbers as most writers store them: digits (and a point), a
# sign, blanks around.  Python's int, Decimal and float read exactly these
# as the reader does, and refuse every other arrangement of them.
_INT_BYTES = b" 0123456789+-\x1f"
_DECIMAL_BYTES = b" 0123456789.+-\x1f"
_NEGATIVE_ZERO = re.compile(rb"-0*\.?0* *(?:\x1f|$)")
_TRAILING = re.compile("[ \x00]*\x1f")
_LOGICALS = {bytes([c]): True for c in b"TtYy"}
_LOGICALS.update({bytes([c]): False for c in b"FfNn"})
_LOGICALS.update({bytes([c]): None for c in b" ?\x00"})
_LOGICAL_KEYS = frozenset(_LOGICALS)
_DATE_CACHE = 65536
_MISS = object()


def _each(read, column):
    return list(map(read, column))


def _bulk_codec(codec: str) -> bool:
    """Whether text in this codec can be joined and split on 0x1F: every
    ASCII byte stands for itself and is never part of another character."""
    return codec in ("utf-8", "ascii") or codec.startswith(("cp", "mac", "iso8859", "latin"))


def _numbers(allowed, convert, blank, slow, column):
    joined = _SEPARATOR.join(column)
    if joined.translate(None, allowed):
        return slow(column)
    try:
        if blank in column:
            values = [None if item == blank else convert(item.decode("ascii")) for item in column]
        else:
            values = list(map(convert, joined.decode("ascii").split("\x1f")))
    except (ValueError, decimal.InvalidOperation):
        return slow(column)
    if b"-" in joined and _NEGATIVE_ZERO.search(joined):
        values = [abs(value) if value is not None and not value else value for value in values]
    return values


def _dates(cache, read, column):
    try:
        return list(map(cache.__getitem__, column))
    except KeyError:
        pass
    values = []
    get = cache.get
    for item in column:
        value = get(item, _MISS)
        if value is _MISS:
            # 8 digits make a date when datetime.date takes them (year 1 and
            # later, a real month and day), as the reader decides.
            try:
                value = datetime.date(int(item[:4]), int(item[4:6]), int(item[6:8])) \
                    if len(item) == 8 and item.isdigit() else read(item)
            except ValueError:
                value = read(item)
            if len(cache) < _DATE_CACHE:
                cache[item] = value
        values.append(value)
    return values


def _logicals(slow, column):
    if _LOGICAL_KEYS.issuperset(column):
        return list(map(_LOGICALS.__getitem__, column))
    return slow(column)


def _texts(codec, strip, slow, column):
    joined = _SEPARATOR.join(column)
    if joined.count(_SEPARATOR) != len(column) - 1:
        return slow(column)
    try:
        text = joined.decode(codec)
    except UnicodeDecodeError:
        return slow(column)
    if not strip:
        return text.split("\x1f")
    texts = _TRAILING.split(text)
    texts[-1] = texts[-1].rstrip(" \x00")
    return texts
