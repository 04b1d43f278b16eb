"""The record image a write builds: every value given is checked and turned
into its field's bytes (``values.writer``) before a single byte goes into
the image, so that a value that does not fit (``ValueRefused``) leaves the
image, and the table, as they were.  Memo texts are checked alike and
returned for the table to write after the record.
"""

from __future__ import annotations

from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple

from . import values
from .errors import ValueRefused

Pair = Tuple[values.Field, Any]
MemoText = Tuple[values.Field, Optional[bytes]]


class RecordBuilder:
    """Builds record images for the fields of one table.  ``lookup`` finds
    a field by name (raising ValueRefused for none); ``encode`` is the
    table's code page."""

    def __init__(self, fields: Sequence[values.Field], lookup: Callable[[str], values.Field],
                 encode: Callable[[str], bytes]):
        self._lookup = lookup
        self._encode = encode
        self._writers = {field.number: values.writer(field, encode) for field in fields
                         if field.type in ("C", "N", "F", "D", "L")}
        self._memos = {field.number for field in fields if field.type == "M"}

    def pairs(self, mapping: Optional[Mapping[str, Any]], named: Dict[str, Any]) -> List[Pair]:
        """The fields and values given, each field once (letter case ignored)."""
        given: Dict[str, Any] = dict(mapping or {})
        given.update(named)
        pairs = []
        seen = set()
        for name, value in given.items():
            field = self._lookup(name)
            if field.number in seen:
                raise ValueRefused(name, "the field is given twice")
            seen.add(field.number)
            pairs.append((field, value))
        return pairs

    def build(self, image: bytearray, pairs: Sequence[Pair]) -> List[MemoText]:
        """Puts the values into ``image`` and returns the memo texts to write
        (None: the field is blanked, the record then has no text)."""
        staged = []
        memos = []
        for field, value in pairs:
            if field.number in self._memos:
                memos.append((field, values.memo_bytes(field, value, self._encode)))
                continue
            writer = self._writers.get(field.number)
            if writer is None:
                raise ValueRefused(field.name, f"fields of type {field.type} cannot be written")
            data = writer(value)
            if field.offset + field.width > len(image):
                raise ValueRefused(field.name, "the field lies outside the record")
            staged.append((field, data))
        for field, data in staged:
            image[field.offset:field.offset + field.width] = data
        for field, text in memos:
            if text is None:
                image[field.offset:field.offset + field.width] = b" " * field.width
        return memos
