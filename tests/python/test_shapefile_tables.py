"""Tables as shapefile writers leave them: missing values marked with "*"
and zeros, numbers with fewer decimals than their fields, names cut to 10
characters (and so repeated), and no fields at all."""

import datetime
import decimal
import os
import pathlib
import shutil
import struct
import warnings

import pytest

import tblkit
from conftest import SOURCE

GDAL_TABLE = os.path.join(SOURCE, "tests", "data", "interop", "gdal_nulls.dbf")


@pytest.fixture
def gdal_table(workdir):
    shutil.copy(GDAL_TABLE, "g.dbf")
    return "g.dbf"


def test_a_gdal_table_reads_as_dbfread_reads_it(gdal_table):
    dbfread = pytest.importorskip("dbfread")
    theirs = [dict(r) for r in dbfread.DBF(gdal_table, encoding="cp1252")]
    with tblkit.open(gdal_table) as table:
        ours = [dict(r) for r in table]
    assert [{k: (float(v) if isinstance(v, decimal.Decimal) else v) for k, v in r.items()}
            for r in ours] == theirs
    # The missing values GDAL wrote as "*" and "00000000" are None.
    assert ours[1]["pop_est"] is None and ours[1]["ratio"] is None
    assert ours[1]["founded"] is None and ours[2]["big_id"] is None
    assert ours[0]["shape_leng"] == decimal.Decimal("19218883.724300000816584")


def test_a_record_finds_its_fields_in_any_case(gdal_table, workdir):
    with tblkit.open(gdal_table) as table:
        record = table[1]
        assert record["ISO_A2"] == record["iso_a2"] == record.Iso_A2 == "CH"
        with pytest.raises(KeyError):
            record["iso_a3"]
    with tblkit.create("u.dbf", "CITY C(8)") as table:
        table.append(city="Bern")
        assert table[1]["city"] == "Bern" and dict(table[1]) == {"CITY": "Bern"}


def test_records_read_from_a_gdal_table_append_back_as_they_were(gdal_table):
    with tblkit.open(gdal_table) as table:
        originals = list(table)
        for record in originals:
            table.append(dict(record))
        assert [dict(r) for r in table.records(start=4)] == [dict(r) for r in originals]
        index = table.create_index("leng.ndx", "shape_leng")
        assert index.seek(originals[2]["shape_leng"]).recno == 3
        assert [r.recno for r in index.from_key(0.1)] == [2, 5, 3, 6, 1, 4]


NUMBERS = [
    # (width, decimals, value, stored): every digit kept, decimals the
    # whole part leaves no room for dropped only when they are zeros, the
    # layout the library gives a double.
    (19, 11, decimal.Decimal("19218883.7243"), b"19218883.7243000000"),
    (19, 11, decimal.Decimal("306411795.624000012"), b"306411795.624000012"),
    (19, 11, 19218883, b"19218883.0000000000"),
    (4, 2, 123, b" 123"),
    (6, 2, "-1000", b" -1000"),
    (8, 6, decimal.Decimal("-0.000123"), b"-.000123"),
    (8, 6, -0.000123, b"-.000123"),
    (3, 1, -0.5, b"-.5"),
    (4, 2, -0.25, b"-.25"),
    (1, 0, -0.4, b"0"),
    (19, 11, decimal.Decimal("19218883.72430000081"), None),
    (6, 2, decimal.Decimal("10000.5"), None),
]


@pytest.mark.parametrize("width,decimals,value,stored", NUMBERS,
                         ids=[f"{n[2]!r} N({n[0]},{n[1]})" for n in NUMBERS])
def test_numbers_store_as_the_library_lays_them_out(workdir, width, decimals, value, stored):
    with tblkit.create("n.dbf", [("V", "N", width, decimals)]) as table:
        if stored is None:
            with pytest.raises(tblkit.ValueRefused):
                table.append(V=value)
            assert len(table) == 0
            return
        table.append(V=value)
        read = table[1]["V"]
        table.append(V=read)  # what was read writes back
    with open("n.dbf", "rb") as file:
        data = file.read()
    start = 32 + 32 + 1 + 1
    assert data[start:start + width] == stored
    assert data[start + width + 1:start + 2 * width + 1] == stored
    if isinstance(value, float):
        assert float(read) == pytest.approx(value, abs=0.5 * 10 ** -decimals)
    else:
        assert decimal.Decimal(str(read)) == decimal.Decimal(value)


def test_a_name_stored_twice_reads_and_writes_its_first_field(workdir):
    # Writers that cut names to 10 characters leave such tables
    # (Z600701190 twice in spdep's nyadjwts.dbf).
    with tblkit.create("d.dbf", "LONGNAME_A N(3), LONGNAME_B N(3), NOTE C(4)") as table:
        table.append(LONGNAME_A=1, LONGNAME_B=2, NOTE="x")
    with open("d.dbf", "r+b") as file:
        file.seek(32 + 32)
        file.write(b"LONGNAME_A")
    with tblkit.open("d.dbf") as table:
        assert table.field_names == ["LONGNAME_A", "LONGNAME_A", "NOTE"]
        assert dict(table[1]) == {"LONGNAME_A": 1, "NOTE": "x"}
        table.update(1, LONGNAME_A=7)
        assert table[1]["LONGNAME_A"] == 7
        assert [dict(r) for r in table] == [{"LONGNAME_A": 7, "NOTE": "x"}]


def test_a_table_without_fields_has_its_records(workdir):
    # r-cran-sf's storms_xyz.dbf: 71 records, no fields, record length 1.
    header = struct.pack("<BBBBIHH20x", 3, 127, 1, 1, 3, 33, 1) + b"\r"
    with open("e.dbf", "wb") as file:
        file.write(header + b" * " + b"\x1a")
    with tblkit.open("e.dbf") as table:
        assert len(table) == 3
        assert [(r.recno, r.deleted, dict(r)) for r in table] == [
            (1, False, {}), (2, True, {}), (3, False, {})]
        assert table[2].deleted


def test_a_shared_table_sees_the_records_another_process_appended(workdir):
    import subprocess
    import sys
    with tblkit.create("s.dbf", "N N(5)") as table:
        table.append(N=1)
    package = os.path.dirname(os.path.dirname(tblkit.__file__))
    appender = ("import sys; sys.path.insert(0, sys.argv[1]); import tblkit\n"
                "with tblkit.open('s.dbf') as t:\n    t.append(N=2); t.append(N=3)\n")
    with tblkit.open("s.dbf") as table, tblkit.open("s.dbf", mode="read-only") as reader:
        assert len(table) == len(reader) == 1
        subprocess.run([sys.executable, "-c", appender, package], check=True)
        assert len(reader) == 3 and [r["N"] for r in reader] == [1, 2, 3]
        assert reader[3]["N"] == 3
        assert table.append(N=4) == 4
        assert [r["N"] for r in table] == [1, 2, 3, 4]
    # A header count raised past the records the file holds adds none.
    with tblkit.open("s.dbf", mode="read-only") as reader:
        with open("s.dbf", "r+b") as file:
            file.seek(4)
            file.write(struct.pack("<I", 1000))
        assert len(reader) == 4 and [r["N"] for r in reader] == [1, 2, 3, 4]


@pytest.mark.parametrize("mode", ["shared", "exclusive", "read-only"])
def test_a_header_counting_more_records_than_the_file_holds_stops_at_the_last_whole_one(workdir, mode):
    with tblkit.create("short.dbf", "NAME C(4)") as table:
        for name in ("aaaa", "bbbb", "cccc"):
            table.append(NAME=name)
    with open("short.dbf", "r+b") as file:
        file.seek(4)
        file.write(struct.pack("<i", 5))  # two records the file lacks
        file.seek(0, os.SEEK_END)
        file.seek(file.tell() - 1)
        file.write(b" cc")  # the end-of-file byte gone, and a cut record
    with tblkit.open("short.dbf", mode=mode) as table:
        with pytest.warns(tblkit.DamagedTableWarning, match="counts 5 records, the file holds 3"):
            names = [record.NAME for record in table]
        assert names == ["aaaa", "bbbb", "cccc"]
        with pytest.warns(tblkit.DamagedTableWarning):
            assert [r.recno for r in table.records(start=2, deleted=False)] == [2, 3]


def _damage_width_of_name(data):
    data[32 + 16] = 0  # NAME's width: the fields no longer fill the record


def _damage_terminator(data):
    data[32 + 2 * 32] = 0x0A  # a LF where the descriptors end with CR


def _damage_header_length(data):
    data[8] += 1  # the records start a byte after the header says


@pytest.mark.parametrize("damage, fault", [
    (_damage_width_of_name, "records of 13 bytes, the fields add up to 9"),
    (_damage_terminator, "not ended by 0x0D at byte 96"),
    (_damage_header_length, "does not start with a deletion byte"),
])
def test_a_table_whose_structure_is_damaged_warns_at_open_naming_the_fault(workdir, damage, fault):
    with tblkit.create("sound.dbf", "NAME C(4), BORN D") as table:
        table.append(NAME="aaaa", BORN=datetime.date(2020, 12, 31))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tblkit.open("sound.dbf", mode="read-only").close()
    data = bytearray(pathlib.Path("sound.dbf").read_bytes())
    damage(data)
    pathlib.Path("damaged.dbf").write_bytes(bytes(data))
    with pytest.warns(tblkit.DamagedTableWarning, match=fault):
        tblkit.open("damaged.dbf", mode="read-only").close()


@pytest.mark.parametrize("stored", [0x80000000, 0xFFFFFFFF])
def test_a_header_count_from_2_to_the_31_is_refused_at_open_naming_it(workdir, stored):
    with tblkit.create("big.dbf", "NAME C(4)") as table:
        table.append(NAME="aaaa")
    with open("big.dbf", "r+b") as file:
        file.seek(4)
        file.write(struct.pack("<I", stored))
    for mode in ("shared", "read-only"):
        with pytest.raises(tblkit.NotATable, match=f"counts {stored} records"):
            tblkit.open("big.dbf", mode=mode)


def test_a_memo_block_past_the_memo_files_end_is_an_error_not_an_empty_text(workdir):
    with tblkit.create("m.dbf", "NAME C(4), NOTES M") as table:
        table.append(NAME="ab", NOTES="first")
        table.append(NAME="cd", NOTES="second")
    with open("m.dbf", "r+b") as file:
        file.seek(32 + 2 * 32 + 1 + 15 + 1 + 4)  # record 2's memo field
        file.write(b"     99999")
    with tblkit.open("m.dbf", mode="read-only") as table:
        assert table[1].NOTES == "first"
        with pytest.raises(tblkit.TableError, match="memo block 99999 lies beyond the end of"):
            table[2].NOTES
