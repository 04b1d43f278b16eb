"""Memo texts: read through the library, and read whole from the memo file
when they are longer than the library's 32,767-byte read, as the tblkit
tool does (texts other tools wrote may be longer).

A memo field holds the number of the text's first 512-byte block in the
memo file (leading blanks, digits, optionally "." and zeros); the text runs
from there to the first 0x1A.
"""

from __future__ import annotations

import os
from typing import Optional

BLOCK_SIZE = 512
_CHUNK = 64 * 1024


def block_number(field_bytes: bytes) -> Optional[int]:
    """The block a memo field names, or None for a blank field (no text)."""
    text = field_bytes.strip(b" \x00")
    if not text:
        return None
    digits = text.split(b".", 1)[0]
    return int(digits) if digits.isdigit() else 0


def memo_file_path(table_path: str) -> str:
    """The memo file beside the table: the first ".DBF" (any case) of its
    file name made ".DBT" (the last letter keeping its case), or ".DBT"
    added; when no file has that name, a file of that name in any letter
    case beside it."""
    leaf = len(os.path.dirname(table_path))
    found = table_path[leaf:].lower().find(".dbf")
    at = leaf + found
    if found < 0:
        wanted = table_path + ".DBT"
    else:
        last = "t" if table_path[at + 3].islower() else "T"
        wanted = table_path[: at + 3] + last
    if os.path.exists(wanted):
        return wanted
    directory, leaf = os.path.split(wanted)
    try:
        for entry in os.listdir(directory or "."):
            if entry.lower() == leaf.lower():
                return os.path.join(directory, entry)
    except OSError:
        pass
    return wanted


def read_stored_text(memo_path: str, block: int) -> bytes:
    """The bytes stored from ``block`` up to the first 0x1A (or the file's end)."""
    parts = []
    with open(memo_path, "rb") as file:
        file.seek(block * BLOCK_SIZE)
        while True:
            chunk = file.read(_CHUNK)
            if not chunk:
                break
            end = chunk.find(b"\x1a")
            if end >= 0:
                parts.append(chunk[:end])
                break
            parts.append(chunk)
    return b"".join(parts)
