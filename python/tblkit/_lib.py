"""The one module that speaks ctypes: finds libTBLKIT32.so.1, declares its 56
exports in the order of ``tblkit32.h`` with the public records as Structures,
and gives the rest of the package plain-Python helpers over them.

The library is loaded on first use, not at import, so that ``import tblkit``
works everywhere and a missing library is reported by ``LibraryNotFound``
naming every place that was tried: ``TBLKIT32_LIBRARY`` (a file; when set it
is the only place tried), the package's own directory and the library
directory it was installed beside, the dynamic loader's search, and the
build tree of a source checkout (``build/`` beside ``python/``).

Every call here works on one table handle (``TableHandle``) from the
library; nothing here decides what a status means (``errors.py`` does).
"""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Callable, Iterable, List, Optional, Sequence, Tuple

LIBRARY_NAME = "libTBLKIT32.so.1"
ENVIRONMENT_VARIABLE = "TBLKIT32_LIBRARY"

# Status codes and results the package acts on (the header has the whole list).
DBF_OK = 0
DBF_ERR_FAILED = -1
DBF_BOF = 1
DBF_EOF = 3
NDX_SEEK_EXACT = 0
NDX_SEEK_PARTIAL = 1
NDX_SEEK_AFTER = 2
NDX_SEEK_EOF = 255
DBF_OPEN_SHARED = 1
DBF_OPEN_EXCLUSIVE = 2
DBF_OPEN_READONLY = 3
NDX_KEY_CHARACTER = 0
NDX_KEY_NUMERIC = 1
DBF_LOCK_TIMEOUT_MS = 2000
CVT_ERR_BLANK_DATE = -2
# MemoRead and MemoWrite take 16-bit lengths.
MEMO_MAX_LENGTH = 32767


class LibraryNotFound(OSError):
    """libTBLKIT32.so.1 could not be loaded; ``tried`` lists each place and why."""

    def __init__(self, tried: Sequence[Tuple[str, str]]):
        self.tried = list(tried)
        lines = "\n".join(f"  {place}: {why}" for place, why in self.tried)
        super().__init__(f"{LIBRARY_NAME} was not found; tried:\n{lines}\n"
                         f"Set {ENVIRONMENT_VARIABLE} to the library file, or install the library.")


# --------------------------------------------------------------------------
# The public records of tblkit32.h.
# --------------------------------------------------------------------------


class DbfFieldDesc(ctypes.Structure):
    """One field: 17 bytes, no padding."""

    _pack_ = 1
    _fields_ = [
        ("name", ctypes.c_char * 12),
        ("type", ctypes.c_char),
        ("width", ctypes.c_int16),
        ("decimals", ctypes.c_int16),
    ]


class NdxHeader(ctypes.Structure):
    _fields_ = [
        ("rootPage", ctypes.c_int32),
        ("pageCount", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
        ("keyLength", ctypes.c_uint16),
        ("keysPerPage", ctypes.c_uint16),
        ("keyType", ctypes.c_uint16),
        ("entrySize", ctypes.c_uint32),
        ("reserved2", ctypes.c_uint8),
        ("uniqueFlag", ctypes.c_uint8),
        ("expression", ctypes.c_char * 488),
    ]


class NdxIndex(ctypes.Structure):
    _fields_ = [
        ("indexFile", ctypes.c_int16),
        ("parentPage", ctypes.c_int32),
        ("currentPage", ctypes.c_int32),
        ("entryRecord", ctypes.c_int32),
        ("keyProgram", ctypes.c_void_p),
        ("header", NdxHeader),
        ("pathDepth", ctypes.c_uint16),
        ("path", ctypes.POINTER(ctypes.c_int32)),
    ]


class DbfTable(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_int16),
        ("updateYear", ctypes.c_uint8),
        ("updateMonth", ctypes.c_uint8),
        ("updateDay", ctypes.c_uint8),
        ("recordCount", ctypes.c_int32),
        ("headerLength", ctypes.c_int16),
        ("recordLength", ctypes.c_int16),
        ("fieldCount", ctypes.c_int16),
        ("fields", ctypes.POINTER(DbfFieldDesc)),
        ("headerDirty", ctypes.c_int16),
        ("openMode", ctypes.c_int16),
        ("tableFile", ctypes.c_uint32),
        ("memoFile", ctypes.c_uint32),
        ("currentRecord", ctypes.c_int32),
        ("lockState", ctypes.c_int32),
        ("recordBuffer", ctypes.c_void_p),
        ("fieldPointers", ctypes.POINTER(ctypes.c_void_p)),
        ("indexCount", ctypes.c_int16),
        ("controllingIndex", ctypes.c_int16),
        ("indexes", ctypes.POINTER(NdxIndex)),
    ]


TableHandle = ctypes.POINTER(DbfTable)

# --------------------------------------------------------------------------
# The 56 exports, in the header's order: (name, result type, argument types).
# --------------------------------------------------------------------------

_T = TableHandle
_i16, _i32, _u32 = ctypes.c_int16, ctypes.c_int32, ctypes.c_uint32
_cp, _vp, _dbl = ctypes.c_char_p, ctypes.c_void_p, ctypes.c_double
_i16p = ctypes.POINTER(ctypes.c_int16)
_dblp = ctypes.POINTER(ctypes.c_double)

EXPORTS: List[Tuple[str, object, List[object]]] = [
    ("MorvexVersion", _i16, [_vp, _vp, _i16p]),
    ("DbfOpen", _T, [_cp, _i16, _i16p]),
    ("DbfUse", _T, [_cp]),
    ("DbfClose", _i16, [_T]),
    ("DbfCloseAll", None, []),
    ("DbfHandle", _T, [_cp]),
    ("DbfGo", _i32, [_T, _i32]),
    ("DbfTop", _i16, [_T]),
    ("DbfBottom", _i16, [_T]),
    ("DbfSkip", _i16, [_T, _i32]),
    ("DbfRecno", _i32, [_T]),
    ("DbfReccount", _i32, [_T]),
    ("DbfReadRec", _i16, [_T, _i32, _vp]),
    ("FldCount", _i16, [_T]),
    ("FldNRef", _i16, [_T, _i16]),
    ("FldName", _i16, [_T, _i16, _vp]),
    ("FldType", ctypes.c_char, [_T, _i16]),
    ("FldWidth", _i16, [_T, _i16]),
    ("FldDecimals", _i16, [_T, _i16]),
    ("FldPtr", _vp, [_T, _i16]),
    ("FldCopy", _vp, [_T, _i16, _vp]),
    ("FldValue", _dbl, [_T, _i16]),
    ("FldTrue", _i16, [_T, _i16]),
    ("FldRef", _i16, [_T, _cp]),
    ("FldReplace", _i16, [_T, _i16, _vp]),
    ("DbfWriteRec", _i16, [_T, _i32]),
    ("DbfAppend", _i32, [_T]),
    ("DbfAllocRec", _i32, [_T]),
    ("DbfCreate", _T, [_cp, _i16, ctypes.POINTER(DbfFieldDesc), _i16p]),
    ("DbfLock", _i16, [_T, _i32]),
    ("DbfUnlock", _i16, [_T, _i32]),
    ("DbfDelete", _i16, [_T, _i32]),
    ("DbfRecall", _i16, [_T, _i32]),
    ("DbfDeleted", _i16, [_T]),
    ("DbfLocate", _i32, [_T, _i16, _vp]),
    ("DbfCreateExtended", _T, [_cp]),
    ("DbfCreateFromExtended", _T, [_cp, _T]),
    ("DbfPack", _i16, [_cp, _i16]),
    ("MemoRead", _i16, [_T, _i16, _i32, _vp, _i16]),
    ("MemoWrite", _i16, [_T, _i16, _i32, _cp, _i16]),
    ("CvtDateToIndex", _i16, [_cp, _dblp]),
    ("CvtDateToChar", _vp, [_cp, _cp, _vp]),
    ("CvtCharToDate", _vp, [_cp, _cp, _vp]),
    ("CvtAsciiToDouble", _dbl, [_cp, _i16]),
    ("CvtDoubleToAscii", _i16, [_dbl, _i16, _i16, _vp]),
    ("NdxOpen", _i16, [_T, _cp]),
    ("DbfSetIndex", _i16, [_T, _i16]),
    ("NdxClose", _i16, [_T, _i16]),
    ("NdxCloseAll", _i16, [_T]),
    ("NdxKeyLen", _i16, [_T, _i16]),
    ("DbfSeek", _i16, [_T, _vp]),
    ("NdxTop", _i16, [_T]),
    ("NdxBottom", _i16, [_T]),
    ("NdxSkip", _i16, [_T, _i32]),
    ("NdxCreate", _i16, [_T, _cp, _cp]),
    ("NdxReindex", _i16, [_T, _i16]),
]

# --------------------------------------------------------------------------
# Finding and loading the library.
# --------------------------------------------------------------------------

_lock = threading.Lock()
_loaded: Optional[ctypes.CDLL] = None
_loaded_path: Optional[str] = None


def _package_directory() -> str:
    return os.path.dirname(os.path.abspath(__file__))


def _installed_library_directory() -> Optional[str]:
    """The library directory `cmake --install` recorded beside the package."""
    try:
        from . import _installed  # written by the install step only
    except ImportError:
        return None
    return getattr(_installed, "LIBRARY_DIRECTORY", None)


def candidates() -> List[Tuple[str, str]]:
    """(place, what to load) in the order they are tried."""
    variable = os.environ.get(ENVIRONMENT_VARIABLE)
    if variable:
        return [(f"{ENVIRONMENT_VARIABLE}={variable}", variable)]
    places = [("beside the package", os.path.join(_package_directory(), LIBRARY_NAME))]
    installed = _installed_library_directory()
    if installed:
        places.append(("the directory it was installed in", os.path.join(installed, LIBRARY_NAME)))
    places.append(("the dynamic loader's search", LIBRARY_NAME))
    source_root = os.path.dirname(os.path.dirname(_package_directory()))
    places.append(("the build tree", os.path.join(source_root, "build", LIBRARY_NAME)))
    return places


def _declare(library: ctypes.CDLL) -> None:
    for name, result, arguments in EXPORTS:
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments


def load() -> ctypes.CDLL:
    """The loaded library, loading it on the first call."""
    global _loaded, _loaded_path
    if _loaded is not None:
        return _loaded
    with _lock:
        if _loaded is not None:
            return _loaded
        tried: List[Tuple[str, str]] = []
        for place, target in candidates():
            if os.sep in target and not os.path.exists(target):
                tried.append((f"{place} ({target})", "no such file"))
                continue
            try:
                library = ctypes.CDLL(target)
                _declare(library)
            except (OSError, AttributeError) as error:
                tried.append((f"{place} ({target})", str(error)))
                continue
            _loaded, _loaded_path = library, target
            return library
        raise LibraryNotFound(tried)


def loaded_path() -> Optional[str]:
    return _loaded_path


class _Exports:
    """``L.DbfOpen(...)``: the declared functions, loading on first use."""

    def __getattr__(self, name: str) -> Callable:
        function = getattr(load(), name)
        setattr(self, name, function)
        return function


L = _Exports()

# --------------------------------------------------------------------------
# Helpers the other modules use instead of ctypes.
# --------------------------------------------------------------------------


def is_null(table: TableHandle) -> bool:
    return not table


def open_table(path: bytes, mode: int) -> Tuple[Optional[TableHandle], int]:
    status = ctypes.c_int16(0)
    table = L.DbfOpen(path, mode, ctypes.byref(status))
    return (table if table else None), status.value


def create_table(path: bytes, fields: Sequence[Tuple[bytes, bytes, int, int]]
                 ) -> Tuple[Optional[TableHandle], int]:
    """fields: (name, type letter, width, decimals) each."""
    array = (DbfFieldDesc * max(1, len(fields)))()
    for slot, (name, letter, width, decimals) in zip(array, fields):
        slot.name = name
        slot.type = letter
        slot.width = width
        slot.decimals = decimals
    status = ctypes.c_int16(0)
    table = L.DbfCreate(path, len(fields), array, ctypes.byref(status))
    return (table if table else None), status.value


def version() -> Tuple[int, int, int]:
    major, minor, build = ctypes.c_char(), ctypes.c_char(), ctypes.c_int16()
    L.MorvexVersion(ctypes.byref(major), ctypes.byref(minor), ctypes.byref(build))
    return ord(major.value), ord(minor.value), build.value


def field_layout(table: TableHandle) -> List[Tuple[bytes, str, int, int, int]]:
    """(stored name, type letter, width, decimals, offset in the record) per field."""
    record = table.contents
    base = record.recordBuffer
    layout = []
    for number in range(record.fieldCount):
        desc = record.fields[number]
        offset = record.fieldPointers[number] - base
        layout.append((desc.name, desc.type.decode("latin-1"), desc.width, desc.decimals, offset))
    return layout


def record_length(table: TableHandle) -> int:
    return table.contents.recordLength


def caught_up_count(table: TableHandle, path: bytes) -> int:
    """The table's record count, first raised to the count the file's header
    holds when another process appended since: the library's count of a
    table grows only with the table's own appends.  Bounded by the whole
    records the file holds, so that a damaged header count adds nothing."""
    record = table.contents
    try:
        with open(path, "rb") as file:
            head = file.read(8)
            size = os.fstat(file.fileno()).st_size
    except OSError:
        return record.recordCount
    if len(head) == 8 and record.recordLength > 0:
        stored = int.from_bytes(head[4:8], "little", signed=True)
        held = (size - record.headerLength) // record.recordLength
        grown = min(stored, held)
        if grown > record.recordCount:
            record.recordCount = grown
    return record.recordCount


def whole_records(table: TableHandle, path: bytes) -> Optional[int]:
    """The whole records the table's file holds by its length, or None when
    the file cannot be looked at."""
    record = table.contents
    try:
        size = os.stat(path).st_size
    except OSError:
        return None
    if record.recordLength <= 0:
        return None
    return max(0, (size - record.headerLength) // record.recordLength)


def open_mode(table: TableHandle) -> int:
    return table.contents.openMode


def lock_state(table: TableHandle) -> int:
    return table.contents.lockState


def current_record(table: TableHandle) -> int:
    return table.contents.currentRecord


def controlling_index(table: TableHandle) -> int:
    return table.contents.controllingIndex


def set_controlling_index(table: TableHandle, slot: int) -> None:
    """Sets the slot that orders navigation and follows writes; -1 for none.

    DbfSetIndex takes only open slots; -1 (natural order, the state of a
    table without indexes) is written into the public record directly.
    """
    table.contents.controllingIndex = slot


def index_key(table: TableHandle, slot: int) -> Tuple[int, int, bytes]:
    """(key type, key length, key expression) of an attached index."""
    header = table.contents.indexes[slot].header
    return header.keyType, header.keyLength, header.expression


def index_entry_record(table: TableHandle, slot: int) -> int:
    """The record of the entry an index stands on; 0 for none (an empty index)."""
    return table.contents.indexes[slot].entryRecord


def record_image(table: TableHandle) -> bytes:
    """The whole record buffer: the current record as stored."""
    record = table.contents
    return ctypes.string_at(record.recordBuffer, record.recordLength)


def set_record_image(table: TableHandle, image: bytes) -> None:
    record = table.contents
    if len(image) != record.recordLength:
        raise ValueError("a record image must be the record length")
    ctypes.memmove(record.recordBuffer, image, len(image))


def read_records(table: TableHandle, first: int, count: int) -> Tuple[bytes, int, int]:
    """Records first .. first+count-1 read with one DbfReadRec each, into one
    bytes object; returns (images, how many were read, the status that
    stopped the batch early or 0)."""
    length = table.contents.recordLength
    buffer = ctypes.create_string_buffer(length * count)
    base = ctypes.addressof(buffer)
    read = L.DbfReadRec
    done = 0
    status = 0
    for number in range(first, first + count):
        status = read(table, number, base + done * length)
        if status != 0:
            break
        done += 1
    else:
        status = 0
    return buffer.raw[: done * length], done, status


def memo_read(table: TableHandle, field: int, record: int) -> Tuple[int, bytes]:
    """(MemoRead's result, the text bytes); a result of MEMO_MAX_LENGTH may be cut."""
    buffer = ctypes.create_string_buffer(MEMO_MAX_LENGTH)
    result = L.MemoRead(table, field, record, buffer, MEMO_MAX_LENGTH)
    if result <= 0:
        return result, b""
    return result, buffer.raw[:result]


def memo_write(table: TableHandle, field: int, record: int, text: bytes) -> int:
    return L.MemoWrite(table, field, record, text, len(text))


def date_to_day_number(digits: bytes) -> Tuple[int, float]:
    """CvtDateToIndex of an 8-character CCYYMMDD date: (status, day number)."""
    day = ctypes.c_double()
    status = L.CvtDateToIndex(digits, ctypes.byref(day))
    return status, day.value


def seek_text(table: TableHandle, key: bytes) -> int:
    return L.DbfSeek(table, ctypes.c_char_p(key))


def seek_number(table: TableHandle, key: float) -> int:
    value = ctypes.c_double(key)
    return L.DbfSeek(table, ctypes.byref(value))


def library_exports(path: str) -> Iterable[str]:
    """Names of the declared exports that the library file at path lacks."""
    library = ctypes.CDLL(path)
    return [name for name, _, _ in EXPORTS if not hasattr(library, name)]


def record_size_of_structures() -> dict:
    """Sizes and member offsets of the Structures, for comparing with C."""
    layout = {}
    for structure in (DbfFieldDesc, NdxHeader, NdxIndex, DbfTable):
        members = {name: getattr(structure, name).offset for name, *_ in structure._fields_}
        layout[structure.__name__] = (ctypes.sizeof(structure), members)
    return layout
