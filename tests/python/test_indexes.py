"""Index seeks and walks in key order, checked against a sorted copy of the
records, with writes between steps and indexes kept through a pack."""

import datetime
import random

import pytest

import tblkit

SEED = 20270101


def people(count):
    rng = random.Random(SEED)
    names = ["".join(rng.choice("ABCDEFGH") for _ in range(rng.randint(1, 6))) for _ in range(count)]
    return [dict(NAME=name, AGE=rng.randint(-50, 120),
                 BORN=datetime.date(1900, 1, 1) + datetime.timedelta(days=rng.randint(0, 40000)))
            for name in names]


@pytest.fixture
def table(workdir):
    with tblkit.create("people.dbf", "NAME C(8), AGE N(4), BORN D") as table:
        with table.lock():
            for row in people(600):
                table.append(row)
        yield table


def assert_key_order(walked, table, key):
    """The walk gives every record once, keys rising (equal keys in any order)."""
    assert [key(r) for r in walked] == sorted(key(r) for r in table.records())
    assert sorted(r.recno for r in walked) == list(range(1, len(table) + 1))


@pytest.mark.parametrize("expression,key", [
    ("NAME", lambda r: r["NAME"].ljust(8)),
    ("AGE", lambda r: r["AGE"]),
    ("BORN", lambda r: r["BORN"]),
    ("DTOS(BORN)+NAME", lambda r: r["BORN"].strftime("%Y%m%d") + r["NAME"].ljust(8)),
])
def test_walks_follow_key_order_and_seeks_find_the_first_key(table, expression, key):
    index = table.create_index("key.ndx", expression)
    rows = list(index)
    assert_key_order(rows, table, key)
    for probe in rows[::37]:
        value = probe[expression] if expression in table.field_names else key(probe)
        found = index.seek(value)
        first = next(i for i, r in enumerate(rows) if key(r) == key(probe))
        assert found is not None and found.recno == rows[first].recno
        assert [r.recno for r in index.from_key(value)] == [r.recno for r in rows[first:]]


def test_a_shorter_text_finds_the_first_key_beginning_with_it(table):
    index = table.create_index("name.ndx", "NAME")
    rows = list(index)
    for prefix in ["A", "BC", "HHH", "D"]:
        matching = [r for r in rows if r["NAME"].startswith(prefix)]
        found = index.seek(prefix)
        if matching:
            assert found.recno == matching[0].recno and found["NAME"].startswith(prefix)
        else:
            assert found is None
    assert index.seek("ZZZ") is None
    assert [r.recno for r in index.from_key("ZZZ")] == []
    with pytest.raises(TypeError):
        index.seek(5)


def test_numeric_and_date_keys_take_numbers_and_dates(table):
    ages = table.create_index("age.ndx", "AGE")
    assert ages.key_type == "N"
    target = next(iter(table))
    assert ages.seek(target["AGE"])["AGE"] == target["AGE"]
    assert ages.seek(1000) is None
    assert ages.seek(-1000) is None
    assert next(iter(ages.from_key(-1000)))["AGE"] == min(r["AGE"] for r in table)
    born = table.create_index("born.ndx", "BORN")
    assert born.seek(target["BORN"])["BORN"] == target["BORN"]
    with pytest.raises(TypeError):
        born.seek("19000101")


def test_walks_stay_in_order_through_writes_seeks_and_other_walks(table):
    index = table.create_index("name.ndx", "NAME")
    seen = []
    other = iter(index)
    for step, record in enumerate(index):
        seen.append(record.recno)
        if step == 3:
            table.update(record.recno, NAME=record["NAME"])  # rewrites the same key
        if step % 50 == 0:
            table.update(record.recno, AGE=step)  # a write that keeps the key
            index.seek("C")
            next(other)
            table[1]
    assert seen == [r.recno for r in index]
    assert_key_order(list(index), table, lambda r: r["NAME"].ljust(8))


def test_the_index_writes_keep_current_and_set_order(table):
    names = table.create_index("name.ndx", "NAME")
    ages = table.create_index("age.ndx", "AGE")
    # The index created last is the one writes keep current.
    recno = table.append(NAME="AAAAAA", AGE=-99)
    assert ages.seek(-99).recno == recno
    assert names.seek("AAAAAA") is None  # not current: built before the append
    table.set_order(names)
    assert table.order is names
    table.update(recno, NAME="HHHHHHHH")
    assert names.seek("HHHHHHHH").recno == recno
    table.update(recno, NAME="AAAAAAAA")
    assert names.seek("AAAAAAAA").recno == recno and names.seek("HHHHHHHH") is None
    assert_key_order(list(table), table, lambda r: r["NAME"].ljust(8))
    table.set_order(None)
    assert [r.recno for r in table] == list(range(1, len(table) + 1))
    assert ages.seek(-99).recno == recno


def test_pack_rebuilds_the_attached_indexes(table):
    names = table.create_index("name.ndx", "NAME")
    for recno in range(1, len(table) + 1, 3):
        table.delete(recno)
    table.pack()
    assert len(table) == 400 and not any(r.deleted for r in table)
    assert_key_order(list(names), table, lambda r: r["NAME"].ljust(8))
    reopened = table.open_index("name.ndx")
    assert [r.recno for r in reopened] == [r.recno for r in names]


def test_an_index_over_an_f_field_when_the_library_takes_one(workdir):
    with tblkit.create("f.dbf", "X F(10,3)") as table:
        for value in [3.5, -1.25, 2.0, 10.125]:
            table.append(X=value)
        try:
            index = table.create_index("x.ndx", "X")
        except tblkit.ExpressionError:
            pytest.skip("the library indexes no F field")
        assert [float(r["X"]) for r in index] == [-1.25, 2.0, 3.5, 10.125]
        assert index.seek(2)["X"] == 2


def test_index_errors_name_the_file(table):
    with pytest.raises(tblkit.ExpressionError, match="bad.ndx"):
        table.create_index("bad.ndx", "NOSUCHFIELD")
    with pytest.raises(tblkit.NotFound, match="missing.ndx"):
        table.open_index("missing.ndx")
    index = table.create_index("name.ndx", "NAME")
    index.close()
    with pytest.raises(tblkit.IndexFileError):
        index.seek("A")


def test_lower_case_field_names_are_found_in_any_case(workdir):
    from tblkit import _lib
    handle, status = _lib.create_table(b"lower.dbf", [(b"iso_a2", b"C", 2, 0), (b"Pop", b"N", 9, 0)])
    assert status == 0
    _lib.L.DbfClose(handle)
    with tblkit.open("lower.dbf") as table:
        assert table.field_names == ["iso_a2", "Pop"]
        for code, pop in [("DE", 83), ("AT", 9), ("CH", 9)]:
            table.append(ISO_A2=code, pop=pop)
        record = table[2]
        assert dict(record) == {"iso_a2": "AT", "Pop": 9} and record.ISO_A2 == "AT"
        try:
            index = table.create_index("iso.ndx", "ISO_A2")
        except tblkit.ExpressionError:
            pytest.skip("the library finds no lower-case field name")
        assert [r["iso_a2"] for r in index] == ["AT", "CH", "DE"]
        assert index.seek("CH")["Pop"] == 9
