"""The field list of a new table, given as the tblkit tool takes it
("NAME C(20), BORN D, AMOUNT N(10,2), ACTIVE L, NOTES M") or as a list of
tuples (("NAME", "C", 20), ("AMOUNT", "N", 10, 2), ("BORN", "D")).

Names have 1 to 10 letters, digits and underscores, start with a letter and
are unique (case ignored; stored upper case, as tables made the dBASE way
hold them; the library finds a name in any case).  C(1-255); N and F(1-255,
decimals) with decimals, when nonzero, at most width - 2: every width the
file format holds, as the tool's create takes them; D, L and M without
widths (or with 8, 1 and 10).
"""

from __future__ import annotations

import re
from typing import Iterable, List, Sequence, Tuple, Union

FieldSpec = Tuple[str, str, int, int]
FieldsArgument = Union[str, Iterable[Sequence]]

MAX_RECORD_LENGTH = 32767
MAX_FIELDS = (32767 - 33) // 32
MAX_WIDTH = 255  # one byte of the field descriptor
_FIXED = {"D": 8, "L": 1, "M": 10}
_ITEM = re.compile(r"\s*(\w*)\s*(\w*)\s*(?:\(\s*(\w*)\s*(?:,\s*(\w*)\s*)?\))?\s*([,;]|$)?")


class FieldListError(ValueError):
    """A field list that cannot make a table; the message names the item."""


def _refuse(item: str, why: str) -> None:
    raise FieldListError(f"field list: {item}: {why}")


def _number(word: str, name: str, what: str) -> int:
    if not word or len(word) > 5 or not word.isdigit() or not word.isascii():
        _refuse(name, f"the {what} must be a number")
    return int(word)


def _checked(name: str, letter: str, width: int, decimals: int) -> FieldSpec:
    if not name:
        _refuse('""', "a field name is missing")
    if len(name) > 10:
        _refuse(name, "a field name has at most 10 characters")
    if not (name[0].isascii() and name[0].isalpha()):
        _refuse(name, "a field name starts with a letter")
    if not all(c.isascii() and (c.isalnum() or c == "_") for c in name):
        _refuse(name, "a name has letters, digits and _")
    name = name.upper()
    letter = letter.upper()
    label = f"{name} {letter}"
    if len(letter) != 1:
        _refuse(name, "a type letter (C, N, F, D, L or M) must follow the name")
    if letter == "C":
        if not 1 <= width <= MAX_WIDTH:
            _refuse(label, "a character field needs a width from 1 to 255, as C(20)")
        if decimals:
            _refuse(label, "a character field has no decimals")
    elif letter in ("N", "F"):
        if not 1 <= width <= MAX_WIDTH:
            _refuse(label, "a numeric field needs a width from 1 to 255, as N(10,2) or F(19,11)")
        if decimals > 0 and decimals > width - 2:
            _refuse(label, "the decimals must leave room for a digit and the point "
                           "(at most width - 2)")
    elif letter in _FIXED:
        fixed = _FIXED[letter]
        if width == -1:
            width = fixed
        if width != fixed or decimals:
            kind = {"D": "date", "L": "logical", "M": "memo"}[letter]
            _refuse(label, f"a {kind} field is {fixed} wide")
    else:
        _refuse(label, "unknown type (C, N, F, D, L or M)")
    return name, letter, width, decimals


def _parse_text(text: str) -> List[FieldSpec]:
    specs = []
    at = 0
    while text[at:].strip():
        match = _ITEM.match(text, at)
        name, letter, width, decimals, end = match.groups()
        if end is None:
            _refuse(name or repr(text[at:].strip()),
                    f'"," expected before "{text[match.end():].strip()}"')
        specs.append(_checked(name, letter,
                              -1 if width is None else _number(width, name, "width"),
                              0 if decimals is None else _number(decimals, name, "decimals")))
        at = match.end()
    return specs


def _parse_items(items: Iterable[Sequence]) -> List[FieldSpec]:
    specs = []
    for item in items:
        item = tuple(item)
        if not 2 <= len(item) <= 4:
            _refuse(repr(item), "a field is (name, type[, width[, decimals]])")
        name, letter = str(item[0]), str(item[1])
        width = int(item[2]) if len(item) > 2 and item[2] is not None else -1
        decimals = int(item[3]) if len(item) > 3 and item[3] is not None else 0
        specs.append(_checked(name, letter, width, decimals))
    return specs


def parse(fields: FieldsArgument) -> List[FieldSpec]:
    """(NAME, type letter, width, decimals) per field, checked as above."""
    specs = _parse_text(fields) if isinstance(fields, str) else _parse_items(fields)
    if not specs:
        raise FieldListError("field list: no fields given")
    seen = set()
    for name, *_ in specs:
        if name.upper() in seen:
            _refuse(name, "the name is given twice")
        seen.add(name.upper())
    if len(specs) > MAX_FIELDS:
        raise FieldListError(f"field list: more than {MAX_FIELDS} fields")
    length = 1 + sum(width for _, _, width, _ in specs)
    if length > MAX_RECORD_LENGTH:
        raise FieldListError(f"field list: the record would be {length} bytes, more than "
                             f"{MAX_RECORD_LENGTH}")
    return specs
