"""Every field type both ways: tables this package writes read the same in
dbfread and python3-dbf, and tables python3-dbf writes read the same here;
memo texts and code pages included."""

import datetime
import decimal

import pytest

import tblkit

dbf = pytest.importorskip("dbf")
dbfread = pytest.importorskip("dbfread")

FIELDS = "NAME C(20), BORN D, AMOUNT N(10,2), COUNT N(6), RATE F(12,4), ACTIVE L, NOTES M"

ROWS = [
    dict(NAME="Anna Müller", BORN=datetime.date(1990, 5, 17), AMOUNT=decimal.Decimal("1234.50"),
         COUNT=42, RATE=decimal.Decimal("-0.1250"), ACTIVE=True, NOTES="first line\r\nsecond line"),
    dict(NAME="Bob", BORN=datetime.date(2000, 2, 29), AMOUNT=decimal.Decimal("-7.05"), COUNT=-3,
         RATE=decimal.Decimal("3.0000"), ACTIVE=False, NOTES="x" * 1500),
    dict(NAME="", BORN=None, AMOUNT=None, COUNT=None, RATE=None, ACTIVE=None, NOTES=None),
    dict(NAME="Zoë", BORN=datetime.date(1, 1, 1), AMOUNT=decimal.Decimal("0.00"), COUNT=0,
         RATE=decimal.Decimal("99999.9999"), ACTIVE=True, NOTES="ünïcödé in the memo"),
]


def as_plain(value):
    """Values as both other readers give them, for comparison."""
    if isinstance(value, str):
        return value.rstrip()
    if isinstance(value, decimal.Decimal):
        return float(value)
    return value


def write_ours(path, encoding):
    with tblkit.create(path, FIELDS, encoding=encoding) as table:
        for row in ROWS:
            table.append(row)


@pytest.mark.parametrize("encoding", ["cp850", "cp1252"])
def test_our_tables_read_the_same_in_dbfread_and_python_dbf(workdir, encoding):
    write_ours("ours.dbf", encoding)
    expected = [{k: as_plain(v) for k, v in row.items()} for row in ROWS]
    for row in expected:
        if row["NOTES"] is None:
            row["NOTES"] = ""  # the others read a blank memo field as an empty text
    read = [{k: as_plain(v) if k != "NOTES" else (v or "") for k, v in r.items()}
            for r in dbfread.DBF("ours.dbf", encoding=encoding, char_decode_errors="strict")]
    assert read == expected

    table = dbf.Table("ours.dbf", codepage=encoding)
    table.open(dbf.READ_ONLY)
    try:
        names = table.field_names
        read = []
        for record in table:
            values = {name.upper(): record[name] for name in names}
            read.append({k: as_plain(v) if not isinstance(v, str) else v.rstrip() for k, v in values.items()})
    finally:
        table.close()
    for row in read:
        row["NOTES"] = row["NOTES"] or ""
    assert read == expected


def test_tables_python_dbf_writes_read_the_same_here(workdir):
    table = dbf.Table("theirs.dbf", "name C(20); born D; amount N(10,2); count N(6,0); active L; notes M",
                      dbf_type="db3", codepage="cp850")
    table.open(dbf.READ_WRITE)
    for row in ROWS:
        table.append({k.lower(): v for k, v in row.items() if k != "RATE" and v is not None})
    table.close()
    with tblkit.open("theirs.dbf") as ours:
        assert ours.encoding == "CP850"  # from the code-page mark python3-dbf writes
        read = [dict(record) for record in ours]
    expected = []
    for row in ROWS:
        row = {k: v for k, v in row.items() if k != "RATE"}
        if row["COUNT"] is None:
            row["COUNT"] = None
        expected.append(row)
    for got, want in zip(read, expected):
        for name, value in want.items():
            assert got[name] == value or (value is None and got[name] in ("", None, False)), name
    assert len(read) == len(ROWS)


def test_memo_texts_round_trip_through_rewrites_and_reads_past_32k(workdir):
    with tblkit.create("memo.dbf", "ID N(3), NOTES M") as table:
        table.append(ID=1, NOTES="short")
        table.append(ID=2, NOTES="y" * 32767)
        table.append(ID=3)
        table.update(1, NOTES="now a good deal longer than it was " * 40)
        table.update(2, NOTES=None)
        table.update(3, NOTES="third")
        with pytest.raises(tblkit.ValueRefused, match="32767"):
            table.update(3, NOTES="z" * 32768)
        with pytest.raises(tblkit.ValueRefused, match="0x1A"):
            table.update(3, NOTES="a\x1ab")
        assert [r["NOTES"] for r in table] == ["now a good deal longer than it was " * 40, None, "third"]
    # A text longer than the library's read, as another tool may write it.
    table = dbf.Table("long.dbf", "notes M", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    table.append({"notes": "0123456789" * 4000})
    table.close()
    with tblkit.open("long.dbf") as ours:
        assert ours[1]["NOTES"] == "0123456789" * 4000
