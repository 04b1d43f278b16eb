"""Every refusal leaves the table, its memo file and its index byte for
byte as they were."""

import datetime

import pytest

import tblkit
from conftest import snapshot

FILES = ("t.dbf", "t.dbt", "t.ndx")


@pytest.fixture
def table(workdir):
    with tblkit.create("t.dbf", "NAME C(6), AMOUNT N(6,2), BORN D, OK L, NOTES M", encoding="cp850") as table:
        table.append(NAME="Anna", AMOUNT=1.5, BORN=datetime.date(2020, 1, 2), OK=True, NOTES="memo")
        table.append(NAME="Bob")
        table.create_index("t.ndx", "NAME")
    with tblkit.open("t.dbf") as table:
        table.open_index("t.ndx")
        yield table


REFUSED = [
    ({"NAME": "Annabel"}, tblkit.ValueRefused),
    ({"NAME": "€"}, tblkit.ValueRefused),
    ({"NAME": 5}, tblkit.ValueRefused),
    ({"AMOUNT": 1000}, tblkit.ValueRefused),
    ({"AMOUNT": "1.234"}, tblkit.ValueRefused),
    ({"AMOUNT": float("nan")}, tblkit.ValueRefused),
    ({"BORN": "2021-02-29"}, tblkit.ValueRefused),
    ({"OK": "perhaps"}, tblkit.ValueRefused),
    ({"NOTES": "\x1a"}, tblkit.ValueRefused),
    ({"NOTES": "€"}, tblkit.ValueRefused),
    ({"NOTES": "n" * 40000}, tblkit.ValueRefused),
    ({"NOSUCH": 1}, tblkit.ValueRefused),
    ({"NAME": "ok", "AMOUNT": 1e9}, tblkit.ValueRefused),  # the good value is not written either
    ({"name": "Cleo", "NAME": "Dora"}, tblkit.ValueRefused),
]


@pytest.mark.parametrize("values,error", REFUSED, ids=[repr(v)[:40] for v, _ in REFUSED])
def test_a_refused_value_writes_nothing(table, values, error):
    before = snapshot(*FILES)
    with pytest.raises(error):
        table.append(values)
    with pytest.raises(error):
        table.update(1, values)
    table.close()
    assert snapshot(*FILES) == before


def test_refused_calls_write_nothing(table):
    before = snapshot(*FILES)
    with pytest.raises(IndexError):
        table.update(3, NAME="x")
    with pytest.raises(IndexError):
        table.delete(0)
    with pytest.raises(IndexError):
        table.recall(3)
    with pytest.raises(IndexError):
        table[3]
    with table.lock():
        with pytest.raises(tblkit.LockStateError):
            table.pack()
    table.close()
    assert snapshot(*FILES) == before


def test_a_read_only_table_refuses_every_write(table):
    table.close()
    before = snapshot(*FILES)
    with tblkit.open("t.dbf", mode="read-only") as ro:
        ro.open_index("t.ndx")
        for write in (lambda: ro.append(NAME="x"), lambda: ro.update(1, NAME="x"),
                      lambda: ro.update(1, NOTES="a new text"), lambda: ro.delete(1), ro.pack):
            with pytest.raises(tblkit.TableError):
                write()
        assert ro[1]["NAME"] == "Anna" and len(ro) == 2
    assert snapshot(*FILES) == before


def test_open_and_create_refusals_name_the_file_and_status(workdir):
    with pytest.raises(tblkit.NotFound, match=r"missing.dbf.*DbfOpen status -53"):
        tblkit.open("missing.dbf")
    with open("junk.dbf", "wb") as file:
        file.write(b"\x00" * 64)
    with pytest.raises(tblkit.NotATable) as raised:
        tblkit.open("junk.dbf")
    assert raised.value.status == -57 and raised.value.path == "junk.dbf"
    with pytest.raises(tblkit.FieldListError, match="BORN"):
        tblkit.create("x.dbf", "NAME C(10), BORN D(9)")
    with pytest.raises(tblkit.FieldListError, match="twice"):
        tblkit.create("x.dbf", "NAME C(10), name N(3)")
    with tblkit.create("x.dbf", [("NAME", "C", 10), ("AMOUNT", "N", 8, 2)]):
        pass
    before = snapshot("x.dbf")
    with pytest.raises(FileExistsError):
        tblkit.create("x.dbf", "OTHER C(3)")
    assert snapshot("x.dbf") == before
    with pytest.raises(ValueError, match="mode"):
        tblkit.open("x.dbf", mode="rw")
