"""Which code page a table's text is in, and text between it and ``str``.

The choice, in order, as the tblkit tool makes it: the ``encoding``
argument, a ``.cpg`` file beside the table (one line naming the encoding, as
shapefile tools write it), the code-page mark other dBASE tools keep in
header byte 29, else none: text is taken as UTF-8.

Reading never fails on text: a byte the code page does not define (or,
without a code page, a byte that is not part of valid UTF-8) comes out as
the four characters ``\\xNN``.  Writing refuses text the code page cannot
hold.  Encoding names are those iconv knows ("CP1252", "UTF-8"), turned
into Python codec names here.
"""

from __future__ import annotations

import codecs
import os
from dataclasses import dataclass
from typing import Callable, Optional

# The marks other dBASE tools write for the common DOS and Windows code
# pages; several marks name one code page (they once told languages apart).
MARKS = {
    0x01: "CP437", 0x02: "CP850", 0x03: "CP1252", 0x04: "MACINTOSH", 0x08: "CP865",
    0x09: "CP437", 0x0A: "CP850", 0x0B: "CP437", 0x0D: "CP437", 0x0E: "CP850",
    0x0F: "CP437", 0x10: "CP850", 0x11: "CP437", 0x12: "CP850", 0x13: "CP932",
    0x14: "CP850", 0x15: "CP437", 0x16: "CP850", 0x17: "CP865", 0x18: "CP437",
    0x19: "CP437", 0x1A: "CP850", 0x1B: "CP437", 0x1C: "CP863", 0x1D: "CP850",
    0x1F: "CP852", 0x22: "CP852", 0x23: "CP852", 0x24: "CP860", 0x25: "CP850",
    0x26: "CP866", 0x37: "CP850", 0x40: "CP852", 0x4D: "CP936", 0x4E: "CP949",
    0x4F: "CP950", 0x50: "CP874", 0x57: "CP1252", 0x58: "CP1252", 0x59: "CP1252",
    0x64: "CP852", 0x65: "CP866", 0x66: "CP865", 0x67: "CP861", 0x6A: "CP737",
    0x6B: "CP857", 0x6C: "CP863", 0x78: "CP950", 0x79: "CP949", 0x7A: "CP936",
    0x7B: "CP932", 0x7C: "CP874", 0x7D: "CP1255", 0x7E: "CP1256", 0x86: "CP737",
    0x87: "CP852", 0x88: "CP857", 0xC8: "CP1250", 0xC9: "CP1251", 0xCA: "CP1254",
    0xCB: "CP1253", 0xCC: "CP1257",
}

MARK_OFFSET = 29
_TRIM = " \t\r\n\ufeff"


class UnknownEncoding(LookupError):
    """An encoding name that names no code page Python knows."""


@dataclass(frozen=True)
class CodePage:
    """``encoding``: the iconv-style name ("CP1252"), or "" for none;
    ``source``: where it came from ("encoding argument", a .cpg path,
    "code-page mark 0x02")."""

    encoding: str
    source: str

    @property
    def codec(self) -> str:
        return python_codec(self.encoding) if self.encoding else "utf-8"


def normalize_name(name: str) -> str:
    """An encoding as users and .cpg files write it ("1252", "ANSI 1252",
    "cp1252", "utf8") in the form iconv knows ("CP1252", "UTF-8")."""
    upper = name.strip(_TRIM).upper()
    for prefix in ("ANSI ", "OEM ", "ANSI", "OEM", "CP ", "CP", "WINDOWS-", "IBM"):
        rest = upper[len(prefix):]
        if upper.startswith(prefix) and rest and rest.isdigit() and rest.isascii():
            return "CP" + rest
    if upper and upper.isdigit() and upper.isascii():
        return "CP" + upper
    if upper == "UTF8":
        return "UTF-8"
    return upper


def python_codec(encoding: str) -> str:
    """The Python codec of an iconv-style name; UnknownEncoding when none."""
    try:
        return codecs.lookup(encoding).name
    except LookupError:
        raise UnknownEncoding(f'unknown encoding "{encoding}"') from None


def cpg_path(table_path: str) -> Optional[str]:
    """The .cpg file beside the table (.cpg, .CPG or .Cpg), or None."""
    stem = os.path.splitext(table_path)[0]
    for extension in (".cpg", ".CPG", ".Cpg"):
        if os.path.isfile(stem + extension):
            return stem + extension
    return None


def read_mark(table_path: str) -> int:
    """Header byte 29 of the table file (0 when the file is shorter)."""
    with open(table_path, "rb") as file:
        header = file.read(MARK_OFFSET + 1)
    return header[MARK_OFFSET] if len(header) > MARK_OFFSET else 0


def choose(table_path: str, encoding: Optional[str], mark: Optional[int] = None) -> CodePage:
    """The code page by the rules above.  ``mark`` is header byte 29 (read
    from the file when not given).  Raises UnknownEncoding naming the source
    of a name Python does not know."""
    if encoding:
        choice = CodePage(normalize_name(encoding), "encoding argument")
        if choice.encoding == "RAW":
            return CodePage("", "encoding raw")
    elif (cpg := cpg_path(table_path)) is not None:
        with open(cpg, "rb") as file:
            line = file.readline().decode("utf-8", "replace")
        choice = CodePage(normalize_name(line), cpg)
        if not choice.encoding:
            raise UnknownEncoding(f"{cpg} names no encoding")
    else:
        if mark is None:
            mark = read_mark(table_path)
        named = MARKS.get(mark)
        if named is None:
            return CodePage("", "none")
        choice = CodePage(named, f"code-page mark 0x{mark:02X}")
    try:
        python_codec(choice.encoding)
    except UnknownEncoding:
        raise UnknownEncoding(f'{choice.source}: unknown encoding "{choice.encoding}"') from None
    return choice


def _escape_bytes(error: UnicodeError):
    # One byte at a time, as the tool does: the next byte is decoded afresh.
    if not isinstance(error, UnicodeDecodeError):
        raise error
    return f"\\x{error.object[error.start]:02X}", error.start + 1


codecs.register_error("tblkit-escape", _escape_bytes)


def decoder(page: CodePage) -> Callable[[bytes], str]:
    """bytes -> str by the code page, undefined bytes as \\xNN."""
    codec = page.codec

    def decode(data: bytes) -> str:
        return data.decode(codec, "tblkit-escape")

    return decode


class EncodeRefused(ValueError):
    """Text the code page cannot hold; the message names the character."""


def encoder(page: CodePage) -> Callable[[str], bytes]:
    """str -> bytes in the code page; EncodeRefused for what it cannot hold."""
    codec = page.codec
    name = page.encoding or "UTF-8"

    def encode(text: str) -> bytes:
        try:
            return text.encode(codec)
        except UnicodeEncodeError as error:
            character = error.object[error.start]
            raise EncodeRefused(f'"{character}" (U+{ord(character):04X}) cannot be stored in {name}'
                                ) from None

    return encode
