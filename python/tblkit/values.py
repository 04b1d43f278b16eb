"""A field's stored bytes as a Python value, and a Python value as the bytes
to store: the value rules the tblkit tool keeps, with Python types.

Reading (``reader``):

- C: the text in the table's code page, trailing blanks (and NULs) dropped
  unless ``strip`` is off.
- N and F: blank, or filled with "*" (shapefile writers' mark of a missing
  number), is None; ``int`` for a field without decimals, else
  ``decimal.Decimal`` with the digits as stored (``float`` with the
  ``floats`` option).  F fields written by other tools in exponent form
  ("1.42948681360561E+03") read as the number they give.
- D: ``datetime.date``; a date of blanks and zeros is None (shapefile
  writers store a missing date as "00000000", Perl XBase as "       0").
- L: True for T, t, Y, y; False for F, f, N, n; None for blank and "?".
- Bytes that do not match their type (letters in a number, a day 31 in
  February) come back as ``str``, the text as stored, so that a damaged
  cell never hides the rest of the table.  Other type letters read as text.

Writing (``writer``): every digit is kept and nothing is cut.  Text wider
than its field, text the code page cannot hold, a number whose digits do
not fit the width, more decimal places than the field holds (an ``int``,
``Decimal`` or text; a ``float`` is rounded to the field's decimals), a
number that is not finite, an invalid date: all raise ``ValueRefused``
before anything is written.  None stores a blank field.  Numbers are laid
out as the library lays out doubles: right-justified with the field's
decimals ("  2.50" in N(6,2)), or, where the whole part and sign leave no
room for them, with as many as fit (a ``float`` rounded to them; an
``int``, ``Decimal`` or text (with an exponent too, "1.5E+03", as the
tool's import takes it) only when the decimals left out are zeros:
19218883 in N(19,11) is "19218883.0000000000"); "-.5" where "-0.5" is too
wide; no sign on a zero.
"""

from __future__ import annotations

import datetime
import decimal
import math
import re
from dataclasses import dataclass
from typing import Any, Callable, Optional

from .errors import ValueRefused

_NUMBER = re.compile(rb"[+-]?(?:\d+\.?\d*|\.\d+)")
_EXPONENT = re.compile(rb"[+-]?(?:\d+\.?\d*|\.\d+)[eE][+-]?\d+")
# Exponents of numbers given as text beyond this give numbers no field can
# hold (a field is at most 255 characters wide).
_LARGEST_EXPONENT = 400
_TRUE = frozenset(b"TtYy")
_FALSE = frozenset(b"FfNn")
_NULL_LOGICAL = frozenset(b" ?\x00")
_DAYS = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


@dataclass(frozen=True)
class Field:
    """One field as the table describes it: its stored name (decoded), type
    letter, width, decimals, number and offset in the record image."""

    name: str
    type: str
    width: int
    decimals: int
    number: int
    offset: int

    @property
    def numeric(self) -> bool:
        return self.type in ("N", "F")

    def describe(self) -> str:
        """The type as a field list writes it: "C(10)", "N(10,2)", "D"."""
        if self.type in ("D", "L", "M"):
            return self.type
        if self.numeric:
            return f"{self.type}({self.width},{self.decimals})"
        return f"{self.type}({self.width})"


def _strip_number(data: bytes) -> bytes:
    return data.lstrip(b" \t").rstrip(b" \t\x00")


def is_valid_date(digits: bytes) -> bool:
    """A Gregorian date given as 8 ASCII digits YYYYMMDD, year 1 or later."""
    if len(digits) != 8 or not digits.isdigit():
        return False
    year, month, day = int(digits[:4]), int(digits[4:6]), int(digits[6:])
    if year < 1 or not 1 <= month <= 12 or day < 1:
        return False
    leap = month == 2 and year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    return day <= _DAYS[month - 1] + leap


def reader(field: Field, decode: Callable[[bytes], str], strip: bool = True,
           floats: bool = False) -> Callable[[bytes], Any]:
    """The function that turns the field's stored bytes into its value (for
    every type but M, whose text the table reads through the library)."""
    if field.numeric:
        return _number_reader(field, decode, floats)
    if field.type == "D":
        return _date_reader(decode)
    if field.type == "L":
        return _logical_reader(decode)
    if strip:
        return lambda data: decode(data.rstrip(b" \x00"))
    return decode


def _number_reader(field: Field, decode: Callable[[bytes], str], floats: bool):
    whole = field.decimals == 0
    as_fraction = float if floats else lambda text: decimal.Decimal(text.decode("ascii"))

    def read(data: bytes):
        text = _strip_number(data)
        if not text or not text.strip(b"*"):
            # Asterisks: what writers store for a number too wide for the
            # field (shapefile writers for a missing one); null, as the tool
            # and every other reader take them.
            return None
        if whole and text.isdigit():
            return int(text)
        if _NUMBER.fullmatch(text):
            if whole and b"." not in text:
                return int(text)
            number = as_fraction(text)
            # "-0.00" is zero, as the tool shows it.
            return abs(number) if text[0] == 0x2D and not number else number
        if _EXPONENT.fullmatch(text):
            number = decimal.Decimal(text.decode("ascii"))
            if whole and number == number.to_integral_value():
                return int(number)
            return float(number) if floats else number
        return decode(text)

    return read


def _date_reader(decode: Callable[[bytes], str]):
    known: dict = {}

    def read(data: bytes):
        value = known.get(data)
        if value is not None:
            return value
        if not data.strip(b" \x000"):
            return None
        if is_valid_date(data):
            value = datetime.date(int(data[:4]), int(data[4:6]), int(data[6:8]))
            if len(known) < 4096:
                known[data] = value
            return value
        return decode(data.lstrip(b" \t").rstrip(b" \t\x00"))

    return read


def _logical_reader(decode: Callable[[bytes], str]):
    def read(data: bytes):
        first = data[0] if data else 0x20
        if first in _TRUE:
            return True
        if first in _FALSE:
            return False
        if first in _NULL_LOGICAL:
            return None
        return decode(data)

    return read


# --------------------------------------------------------------------------
# Writing.
# --------------------------------------------------------------------------


def writer(field: Field, encode: Callable[[str], bytes]) -> Callable[[Any], bytes]:
    """The function that turns a value into the field's ``width`` bytes,
    raising ValueRefused for what the field cannot hold."""
    if field.numeric:
        return lambda value: _stored_number(field, value)
    if field.type == "D":
        return lambda value: _stored_date(field, value)
    if field.type == "L":
        return lambda value: _stored_logical(field, value)
    if field.type == "C":
        return lambda value: _stored_text(field, value, encode)
    raise ValueRefused(field.name, f"fields of type {field.type} cannot be written")


def memo_bytes(field: Field, value: Any, encode: Callable[[str], bytes]) -> Optional[bytes]:
    """The bytes of a memo text to write, or None for no text."""
    if value is None or value == "":
        return None
    if not isinstance(value, str):
        raise ValueRefused(field.name, f"a memo text is a str, not {type(value).__name__}")
    data = _encoded(field, value, encode)
    if len(data) > 32767:
        raise ValueRefused(field.name, f"the memo text is {len(data)} bytes long; "
                                       "at most 32767 can be written")
    if b"\x1a" in data:
        raise ValueRefused(field.name, "a memo text cannot hold the byte 0x1A, which ends it")
    return data


def _encoded(field: Field, text: str, encode: Callable[[str], bytes]) -> bytes:
    try:
        return encode(text)
    except ValueError as error:
        raise ValueRefused(field.name, str(error)) from None


def _blank(field: Field) -> bytes:
    return b" " * field.width


def _stored_text(field: Field, value: Any, encode) -> bytes:
    if value is None:
        return _blank(field)
    if not isinstance(value, str):
        raise ValueRefused(field.name, f"a C field takes a str, not {type(value).__name__}")
    data = _encoded(field, value, encode)
    # Blanks past the width are what the field would be padded with anyway.
    if len(data) > field.width:
        data = data.rstrip(b" ")
        if len(data) < field.width:
            data = data.ljust(field.width)
    if len(data) > field.width:
        raise ValueRefused(field.name, f"the text is {len(data)} bytes long, wider than "
                                       f"{field.describe()}")
    return data.ljust(field.width)


def _exact_text(field: Field, value: Any) -> str:
    """The exact decimal text of an int, Decimal or str given for a number."""
    if isinstance(value, bool):
        raise ValueRefused(field.name, "a number field does not take True or False")
    if isinstance(value, int):
        return str(value)
    if isinstance(value, decimal.Decimal):
        if not value.is_finite():
            raise ValueRefused(field.name, f"{value} is not a number a field can hold")
        return format(value, "f")
    if isinstance(value, str):
        text = value.strip(" \t")
        ascii_text = text.encode("ascii", "replace")
        if _EXPONENT.fullmatch(ascii_text):
            # As the tool's import takes them ("1.5E+03", as shapefile writers
            # store numbers): the point moved exactly.  An exponent beyond any
            # field's width is refused before it is expanded.
            number = decimal.Decimal(text)
            if abs(number.adjusted()) > _LARGEST_EXPONENT:
                raise ValueRefused(field.name, f'"{value}" is wider than {field.describe()}')
            return format(number, "f")
        if not _NUMBER.fullmatch(ascii_text):
            raise ValueRefused(field.name, f'"{value}" is not a number')
        return text
    raise ValueRefused(field.name, f"a number field takes int, float, Decimal or str, "
                                   f"not {type(value).__name__}")


def _number_layout(text: str, places: int, width: int) -> str:
    """A number's decimal text with exactly ``places`` decimals (``text`` has
    none beyond them) as the library lays it out: no sign on a zero, and no
    0 before the point where only then it fits ("-.5" in N(3,1))."""
    negative = text.startswith("-")
    whole, _, fraction = text.lstrip("+-").partition(".")
    whole = whole.lstrip("0")
    fraction = fraction.ljust(places, "0")[:places]
    zero = not whole and not fraction.strip("0")
    stored = ("-" if negative and not zero else "") + (whole or "0")
    if places == 0:
        return stored
    if not whole and len(stored) + 1 + places > width:
        stored = stored[:-1]
    return stored + "." + fraction


def _stored_number(field: Field, value: Any) -> bytes:
    if value is None or (isinstance(value, str) and not value.strip(" \t")):
        return _blank(field)
    if isinstance(value, float):
        # Rounded to the field's decimals, or to as many as fit beside the
        # whole part and sign, as the library stores doubles.
        if not math.isfinite(value):
            raise ValueRefused(field.name, f"{value!r} is not a number a field can hold")
        for places in range(field.decimals, -1, -1):
            stored = _number_layout(f"{value:.{places}f}", places, field.width)
            if len(stored) <= field.width:
                return stored.rjust(field.width).encode("ascii")
        raise ValueRefused(field.name, f"{value} is wider than {field.describe()}")
    text = _exact_text(field, value)
    fraction = text.partition(".")[2]
    if fraction[field.decimals:].strip("0"):
        raise ValueRefused(field.name, f"{value} has more decimal places than "
                                       f"{field.describe()} holds")
    # Every digit kept: fewer decimals than the field's only where the ones
    # left out are zeros (19218883 in N(19,11) has 10).
    needed = len(fraction.rstrip("0"))
    for places in range(field.decimals, needed - 1, -1):
        stored = _number_layout(text, places, field.width)
        if len(stored) <= field.width:
            return stored.rjust(field.width).encode("ascii")
    raise ValueRefused(field.name, f"{value} is wider than {field.describe()}")


def _stored_date(field: Field, value: Any) -> bytes:
    if value is None:
        return _blank(field)
    if isinstance(value, datetime.datetime):
        if value.time() != datetime.time(0):
            raise ValueRefused(field.name, f"{value} has a time of day, which a date field "
                                           "cannot hold")
        value = value.date()
    if isinstance(value, datetime.date):
        digits = f"{value.year:04d}{value.month:02d}{value.day:02d}".encode("ascii")
    elif isinstance(value, str):
        text = value.strip(" \t")
        if not text:
            return _blank(field)
        if len(text) == 10 and text[4] == "-" and text[7] == "-":
            text = text[:4] + text[5:7] + text[8:]
        digits = text.encode("ascii", "replace")
        if not is_valid_date(digits):
            raise ValueRefused(field.name, f'"{value}" is not a date (YYYY-MM-DD or YYYYMMDD)')
    else:
        raise ValueRefused(field.name, f"a date field takes datetime.date or str, "
                                       f"not {type(value).__name__}")
    return digits.ljust(field.width)[: field.width] if field.width >= 8 else _too_narrow(field)


def _too_narrow(field: Field) -> bytes:
    raise ValueRefused(field.name, f"a date needs 8 bytes; the field is {field.width} wide")


_LOGICAL_WORDS = {
    "T": b"T", "Y": b"T", "TRUE": b"T", "YES": b"T", "1": b"T",
    "F": b"F", "N": b"F", "FALSE": b"F", "NO": b"F", "0": b"F", "?": b"?",
}


def _stored_logical(field: Field, value: Any) -> bytes:
    if value is None:
        return _blank(field)
    if isinstance(value, bool):
        letter = b"T" if value else b"F"
    elif isinstance(value, str):
        if not value.strip(" \t"):
            return _blank(field)
        letter = _LOGICAL_WORDS.get(value.strip(" \t").upper())
        if letter is None:
            raise ValueRefused(field.name, f'"{value}" is not a logical value (T or F)')
    else:
        raise ValueRefused(field.name, f"a logical field takes True, False or None, "
                                       f"not {type(value).__name__}")
    if field.width < 1:
        raise ValueRefused(field.name, "the field has no room for a value")
    return letter + b" " * (field.width - 1)
