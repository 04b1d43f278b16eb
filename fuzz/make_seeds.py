#!/usr/bin/env python3
"""Writes the seed corpora of dbf_fuzzer and ndx_fuzzer.

    make_seeds.py LIBTBLKIT32.so INTEROP_DIR OUT_DIR

OUT_DIR/dbf receives table+memo inputs (byte 0 a choice, bytes 1-2 the table
length, the table file, the memo file; bits 5 and 6 of the choice set: the
input packs a copy, bit 7 set: with its memo texts), OUT_DIR/ndx index files: the interop
fixtures, their first pages, and files the library itself writes.
"""
import ctypes
import os
import struct
import sys
import tempfile


class FieldDesc(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("name", ctypes.c_char * 12), ("type", ctypes.c_char),
                ("width", ctypes.c_int16), ("decimals", ctypes.c_int16)]


def fields(layout):
    array = (FieldDesc * max(len(layout), 1))()
    for i, (name, kind, width, decimals) in enumerate(layout):
        array[i].name = name.encode()
        array[i].type = kind.encode()
        array[i].width = width
        array[i].decimals = decimals
    return array


def read(path):
    with open(path, "rb") as f:
        return f.read()


def dbf_input(choice, table, memo=b""):
    return bytes([choice]) + struct.pack("<H", len(table)) + table + memo


def main():
    lib_path, interop, out = sys.argv[1:4]
    lib = ctypes.CDLL(lib_path)
    lib.DbfCreate.restype = ctypes.c_void_p
    lib.DbfCreate.argtypes = [ctypes.c_char_p, ctypes.c_int16, ctypes.c_void_p,
                              ctypes.POINTER(ctypes.c_int16)]
    lib.DbfClose.argtypes = [ctypes.c_void_p]
    lib.DbfAppend.argtypes = [ctypes.c_void_p]
    lib.DbfWriteRec.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    lib.DbfDelete.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    lib.DbfGo.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    lib.FldReplace.argtypes = [ctypes.c_void_p, ctypes.c_int16, ctypes.c_void_p]
    lib.MemoWrite.argtypes = [ctypes.c_void_p, ctypes.c_int16, ctypes.c_int32,
                              ctypes.c_char_p, ctypes.c_int16]
    lib.NdxCreate.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.NdxCloseAll.argtypes = [ctypes.c_void_p]
    lib.NdxOpen.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.DbfPack.argtypes = [ctypes.c_char_p, ctypes.c_int16]
    lib.DbfCreateExtended.restype = ctypes.c_void_p
    lib.DbfCreateExtended.argtypes = [ctypes.c_char_p]
    os.makedirs(os.path.join(out, "dbf"), exist_ok=True)
    os.makedirs(os.path.join(out, "ndx"), exist_ok=True)

    def put(kind, name, data):
        with open(os.path.join(out, kind, name), "wb") as f:
            f.write(data)

    # Interop tables.
    put("dbf", "people", dbf_input(0x60, read(f"{interop}/PEOPLE.DBF"), read(f"{interop}/PEOPLE.DBT")))
    put("dbf", "people_short_memo", dbf_input(1, read(f"{interop}/PEOPLE.DBF"),
                                              read(f"{interop}/PEOPLE.DBT")[:700]))
    put("dbf", "perl", dbf_input(2, read(f"{interop}/perl.dbf"), read(f"{interop}/perl.dbt")))
    put("dbf", "shapelib", dbf_input(3, read(f"{interop}/SHAPELIB.dbf")))
    xb = read(f"{interop}/XB.DBF")
    put("dbf", "xb_first_records", dbf_input(6, xb[:129 + 29 * 12]))

    with tempfile.TemporaryDirectory() as work:
        # Tables the library writes: empty, one field of each type, memos.
        layout = [("NAME", "C", 10, 0), ("AGE", "N", 5, 0), ("AMOUNT", "N", 9, 2),
                ("BORN", "D", 8, 0), ("OK", "L", 1, 0), ("NOTES", "M", 10, 0)]
        status = ctypes.c_int16()
        for variant in range(4):
            path = os.path.join(work, f"t{variant}.dbf").encode()
            used = layout if variant != 3 else layout[:5]
            t = lib.DbfCreate(path, len(used), fields(used), ctypes.byref(status))
            for r in range(variant * 2):
                lib.DbfAppend(t)
                lib.FldReplace(t, 0, f"N{r}".encode())
                lib.FldReplace(t, 3, b"19991231")
                lib.DbfWriteRec(t, r + 1)
                if variant != 3:
                    text = (b"memo %d " % r) * (1 + r * 40)
                    lib.MemoWrite(t, 5, r + 1, text, len(text))
            if variant == 2:
                lib.DbfDelete(t, 1)
            lib.DbfClose(t)
            memo = path[:-4] + b".dbt"
            put("dbf", f"made{variant}", dbf_input(variant * 5 | (0xE0 if variant == 2 else 0), read(path),
                                                    read(memo) if os.path.exists(memo) else b""))

        # Tables as shapefile writers make them: lower- and mixed-case names,
        # F fields, a number in exponent form; the first indexes a name, the
        # second an F field (the fuzzer indexes the first key field).
        modern = [("iso_a2", "C", 2, 0), ("Shape_Leng", "F", 19, 11), ("Area", "F", 24, 15)]
        for name, used in [("modern", modern), ("modern_float", modern[1:] + modern[:1])]:
            path = os.path.join(work, name + ".dbf").encode()
            t = lib.DbfCreate(path, len(used), fields(used), ctypes.byref(status))
            for r in range(5):
                lib.DbfAppend(t)
                for f, (_, kind, _, _) in enumerate(used):
                    value = (b"d%d" % r if kind == "C" else
                             ctypes.byref(ctypes.c_double(1429.48681360561 * (r - 2) / (f + 1))))
                    lib.FldReplace(t, f, value)
                lib.DbfWriteRec(t, r + 1)
            lib.DbfClose(t)
            data = bytearray(read(path))
            area = len(data) - 1 - 24 if used[-1][0] == "Area" else len(data) - 1 - 2 - 24
            data[area:area + 24] = b"    1.42948681360561E+03"
            put("dbf", name, dbf_input(0x62, bytes(data)))

        # Indexes the library writes over the fuzzer's fixed table shape.
        layout = [("NAME", "C", 10, 0), ("AGE", "N", 5, 0), ("AMOUNT", "N", 9, 2),
                ("BORN", "D", 8, 0), ("WIDE", "C", 200, 0), ("OK", "L", 1, 0)]
        path = os.path.join(work, "ix.dbf").encode()
        t = lib.DbfCreate(path, len(layout), fields(layout), ctypes.byref(status))
        for r in range(60):
            lib.DbfAppend(t)
            lib.FldReplace(t, 0, b"K%03d" % ((r * 37) % 60))
            lib.FldReplace(t, 1, ctypes.byref(ctypes.c_double(r - 20)))
            lib.FldReplace(t, 3, b"2001%02d%02d" % (1 + r % 12, 1 + r % 28))
            lib.FldReplace(t, 4, b"w" * (r % 200))
            lib.DbfWriteRec(t, r + 1)
        for name, expression in [("name", b"NAME"), ("age", b"AGE"), ("born", b"BORN"),
                                 ("wide", b"SUBSTR(WIDE,1,100)"), ("mixed", b"STR(AGE,5)+UPPER(NAME)"),
                                 ("dtos", b"DTOS(BORN)+NAME")]:
            ndx = os.path.join(work, name + ".ndx").encode()
            lib.NdxCreate(t, ndx, expression)
            lib.NdxCloseAll(t)
            put("ndx", "made_" + name, read(ndx))
        lib.DbfClose(t)

        # Tree shapes only key maintenance makes: an index built over no
        # record, then grown one append at a time by page splits, and the
        # same after its keys changed in place.
        path = os.path.join(work, "grown.dbf").encode()
        t = lib.DbfCreate(path, len(layout), fields(layout), ctypes.byref(status))
        ndx = os.path.join(work, "grown.ndx").encode()
        lib.NdxCreate(t, ndx, b"SUBSTR(WIDE,1,60)")
        put("ndx", "made_empty", read(ndx))
        for r in range(40):
            lib.FldReplace(t, 4, b"%c%02d" % (ord("a") + (r * 7) % 26, r) * 20)
            lib.DbfWriteRec(t, 0)
        put("ndx", "grown_splits", read(ndx))
        for r in range(1, 41, 3):
            lib.DbfGo(t, r)
            lib.FldReplace(t, 4, b"z%02d" % r * 20)
            lib.DbfWriteRec(t, r)
        put("ndx", "grown_rewritten", read(ndx))
        lib.DbfClose(t)

        # Tables maintenance makes: a structure-extended table with rows
        # (one of them no field other tools could read), a table packed with
        # its memo texts copied, and one whose header counts records the
        # file does not hold.
        t = lib.DbfCreateExtended(os.path.join(work, "ext.dbf").encode())
        for name, kind, width, decimals in [(b"NAME", b"C", 10, 0), (b"AMOUNT", b"N", 9, 2),
                                            (b"BORN", b"D", 8, 0), (b"NOTES", b"M", 10, 0),
                                            (b"BAD", b"X", 300, 0)]:
            lib.FldReplace(t, 0, name)
            lib.FldReplace(t, 1, kind)
            lib.FldReplace(t, 2, ctypes.byref(ctypes.c_double(width)))
            lib.FldReplace(t, 3, ctypes.byref(ctypes.c_double(decimals)))
            lib.DbfWriteRec(t, 0)
        lib.DbfClose(t)
        put("dbf", "extended", dbf_input(9, read(os.path.join(work, "ext.dbf"))))
        packed = os.path.join(work, "t2.dbf").encode()
        lib.DbfPack(packed, 1)
        put("dbf", "packed", dbf_input(0xE3, read(packed), read(packed[:-4] + b".dbt")))
        table = bytearray(read(os.path.join(work, "t1.dbf").encode()))
        table[4:8] = struct.pack("<i", 400000000)
        put("dbf", "damaged_count", dbf_input(0xE2, bytes(table), read(os.path.join(work, "t1.dbt").encode())))

    for name in ("XBAMT", "XBBORN", "XBNAME"):
        data = read(f"{interop}/{name}.NDX")
        put("ndx", name.lower() + "_head", data[:512 * 3])
    put("ndx", "xbamt", read(f"{interop}/XBAMT.NDX"))


if __name__ == "__main__":
    main()
