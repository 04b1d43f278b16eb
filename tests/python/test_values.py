"""The value and code-page rules, from the table of cases the tool's tests
share (tests/data/value_cases.json), and the Python types on top of them."""

import datetime
import decimal
import json
import subprocess

import pytest

import tblkit
from conftest import one_field_table, snapshot


def python_value(value):
    """A value as the cases write it."""
    if value is None:
        return {"null": True}
    if isinstance(value, bool):
        return {"logical": value}
    if isinstance(value, (int, decimal.Decimal)):
        return {"number": str(value)}
    if isinstance(value, datetime.date):
        return {"date": value.isoformat()}
    return {"text": value}


def tool_value(cell, field_type):
    """A cell of `tblkit list --json` as the cases write it: a number shown
    as a string is a value that did not parse."""
    if cell is None:
        return {"null": True}
    if isinstance(cell, bool):
        return {"logical": cell}
    if isinstance(cell, (int, float, decimal.Decimal)):
        return {"number": str(cell)}
    if field_type == "D" and len(cell) == 10 and cell[4] == "-":
        return {"date": cell}
    return {"text": cell}


def expected_python(case):
    value = case["value"]
    return {"text": value["invalid"]} if "invalid" in value else value


def case_id(case):
    return f"{case['type']}({case['width']},{case['decimals']}) {case.get('stored', case.get('given'))!r}"


def load(name):
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", "value_cases.json"), encoding="utf-8") as file:
        return json.load(file)[name]


@pytest.mark.parametrize("case", load("decode"), ids=case_id)
def test_stored_bytes_read_as_the_shared_cases_say(workdir, tool, case):
    stored = case["stored"].encode("latin-1")
    path = one_field_table("v.dbf", case["type"], case["width"], case["decimals"], stored)
    if case.get("python", True):
        with tblkit.open(path) as table:
            assert python_value(table[1]["V"]) == expected_python(case)
    if tool and case.get("tool", True):
        out = subprocess.run([tool, "list", path, "--json"], check=True, capture_output=True).stdout
        cell = json.loads(out.decode("utf-8"), parse_float=decimal.Decimal)["V"]
        assert tool_value(cell, case["type"]) == expected_python(case)


@pytest.mark.parametrize("case", load("encode"), ids=case_id)
def test_given_text_stores_as_the_shared_cases_say(workdir, case):
    path = one_field_table("v.dbf", case["type"], case["width"], case["decimals"], b"")
    with tblkit.open(path) as table:
        before = snapshot(path)
        if case.get("refused"):
            with pytest.raises(tblkit.ValueRefused):
                table.update(1, V=case["given"])
            with pytest.raises(tblkit.ValueRefused):
                table.append(V=case["given"])
            assert snapshot(path) == before
            return
        table.update(1, V=case["given"])
    with open(path, "rb") as file:
        file.seek(66)
        assert file.read(case["width"]) == case["stored"].encode("latin-1")


@pytest.mark.parametrize("case", load("codepages"), ids=lambda c: f"{c['page'] or 'none'} {c.get('write', c.get('stored'))!r}")
def test_code_pages_convert_as_the_shared_cases_say(workdir, tool, case):
    width = 12
    path = one_field_table("cp.dbf", "C", width, 0, b"", code_page=case["page"] or None)
    if "write" not in case:
        with open(path, "r+b") as file:
            file.seek(66)
            file.write(case["stored"].encode("latin-1"))
        if case.get("python", True):
            with tblkit.open(path) as table:
                assert table[1]["V"] == case["text"]
        if tool:
            out = subprocess.run([tool, "list", path, "--json"], check=True, capture_output=True).stdout
            assert json.loads(out)["V"] == case["text"]
        return
    with tblkit.open(path) as table:
        if case.get("refused"):
            before = snapshot(path)
            with pytest.raises(tblkit.ValueRefused, match="cannot be stored"):
                table.update(1, V=case["write"])
            assert snapshot(path) == before
            return
        table.update(1, V=case["write"])
    with open(path, "rb") as file:
        file.seek(66)
        assert file.read(width).rstrip(b" ") == case["stored"].encode("latin-1")


NUMBERS = [
    # (width, decimals, Python value, stored or None for refused)
    (6, 2, 2.5, b"  2.50"),
    (6, 2, 2.675, b"  2.67"),  # the double below 2.675 rounds down
    (6, 2, -0.001, b"  0.00"),
    (6, 2, 999.994, b"999.99"),
    (6, 2, 9999.5, b"9999.5"),
    (6, 2, 123456.0, b"123456"),
    (6, 2, 1234567.0, None),
    (6, 2, float("nan"), None),
    (6, 2, float("inf"), None),
    (6, 2, decimal.Decimal("2.5"), b"  2.50"),
    (6, 2, decimal.Decimal("2.555"), None),
    (6, 2, decimal.Decimal("NaN"), None),
    (5, 0, 12345, b"12345"),
    (5, 0, 123456, None),
    (5, 0, True, None),
    (19, 11, 19218883.7243, b"19218883.7243000008"),
    (20, 0, 12345678901234567890, b"12345678901234567890"),
]


@pytest.mark.parametrize("width,decimals,value,stored", NUMBERS, ids=[repr(n[2]) for n in NUMBERS])
def test_python_numbers_keep_every_digit_or_are_refused(workdir, width, decimals, value, stored):
    path = one_field_table("n.dbf", "N", width, decimals, b"")
    with tblkit.open(path) as table:
        if stored is None:
            before = snapshot(path)
            with pytest.raises(tblkit.ValueRefused):
                table.update(1, V=value)
            assert snapshot(path) == before
            return
        table.update(1, V=value)
        assert table[1]["V"] == (decimal.Decimal(stored.decode()) if decimals else int(stored))
    with open(path, "rb") as file:
        file.seek(66)
        assert file.read(width) == stored


def test_python_types_of_dates_and_logicals(workdir):
    with tblkit.create("t.dbf", "D D, L L, C C(3)") as table:
        table.append(D=datetime.date(2024, 2, 29), L=False, C=None)
        table.append(D=datetime.datetime(2024, 1, 2), L=None)
        for field, value in [("D", datetime.datetime(2024, 1, 2, 10, 30)), ("D", 20240102),
                             ("L", 1), ("C", 5), ("C", b"abc")]:
            with pytest.raises(tblkit.ValueRefused):
                table.append({field: value})
        assert [dict(r) for r in table] == [
            {"D": datetime.date(2024, 2, 29), "L": False, "C": ""},
            {"D": datetime.date(2024, 1, 2), "L": None, "C": ""},
        ]
        assert len(table) == 2


def test_options_keep_blanks_and_read_floats(workdir):
    with tblkit.create("t.dbf", "C C(5), N N(6,2), W N(4)") as table:
        table.append(C="ab", N="1.25", W=7)
    with tblkit.open("t.dbf", strip=False, floats=True) as table:
        record = table[1]
        assert record["C"] == "ab   "
        assert record["N"] == 1.25 and isinstance(record["N"], float)
        assert record["W"] == 7 and isinstance(record["W"], int)


CODE_PAGE_SOURCES = [
    # (how the code page is given, the bytes of "Müller" as stored)
    ("argument cp850", b"M\x81ller"),
    ("cpg cp1252", b"M\xfcller"),
    ("cpg ANSI 1252", b"M\xfcller"),
    ("mark 0x02", b"M\x81ller"),
    ("mark 0x03", b"M\xfcller"),
    ("mark 0x57", b"M\xfcller"),
]


@pytest.mark.parametrize("source,stored", CODE_PAGE_SOURCES, ids=[s for s, _ in CODE_PAGE_SOURCES])
def test_code_page_comes_from_argument_cpg_file_or_header_mark(workdir, tool, source, stored):
    how, name = source.split(" ", 1)
    path = one_field_table("t.dbf", "C", 10, 0, stored)
    encoding = None
    if how == "argument":
        encoding = name
    elif how == "cpg":
        (workdir / "t.cpg").write_text(name + "\r\n")
    else:
        with open(path, "r+b") as file:
            file.seek(29)
            file.write(bytes([int(name, 16)]))
    with tblkit.open(path, encoding=encoding) as table:
        assert table[1]["V"] == "Müller"
        table.append(V="Jürgen")
        assert table[2]["V"] == "Jürgen"
    if tool:
        command = [tool, "list", path, "--json"] + (["--encoding", encoding] if encoding else [])
        out = subprocess.run(command, check=True, capture_output=True).stdout.decode()
        assert [json.loads(line)["V"] for line in out.splitlines()] == ["Müller", "Jürgen"]


def test_an_argument_wins_over_the_cpg_file_and_the_mark(workdir):
    path = one_field_table("t.dbf", "C", 10, 0, b"M\x81ller")
    (workdir / "t.cpg").write_text("1252\n")
    with tblkit.open(path) as table:
        assert table.encoding == "CP1252" and table[1]["V"] == "M\\x81ller"
    with tblkit.open(path, encoding="850") as table:
        assert table.encoding == "CP850" and table[1]["V"] == "Müller"
    with tblkit.open(path, encoding="raw") as table:
        assert table.encoding == "" and table[1]["V"] == "M\\x81ller"


def test_unknown_encodings_are_refused_naming_their_source(workdir):
    path = one_field_table("t.dbf", "C", 10, 0, b"x")
    with pytest.raises(tblkit.UnknownEncoding, match="encoding argument"):
        tblkit.open(path, encoding="no-such-page")
    (workdir / "t.cpg").write_text("KLINGON\n")
    with pytest.raises(tblkit.UnknownEncoding, match="t.cpg"):
        tblkit.open(path)


def test_create_with_an_encoding_writes_a_cpg_file_and_replaces_a_stale_one(workdir):
    (workdir / "t.cpg").write_text("CP850\n")
    with tblkit.create("t.dbf", "V C(8)", encoding="windows-1252", replace=True) as table:
        table.append(V="€uro")
    assert (workdir / "t.cpg").read_text() == "CP1252\n"
    assert open("t.dbf", "rb").read()[66:70] == b"\x80uro"
    with tblkit.create("t.dbf", "V C(8)", replace=True):
        pass
    assert not (workdir / "t.cpg").exists()


@pytest.mark.parametrize("case", load("fieldlists"), ids=lambda c: c["fields"][:40])
def test_field_lists_make_the_tables_the_shared_cases_say(workdir, case):
    if case.get("refused"):
        with pytest.raises(tblkit.FieldListError):
            tblkit.create("t.dbf", case["fields"])
        assert not (workdir / "t.dbf").exists()
        return
    with tblkit.create("t.dbf", case["fields"]) as table:
        table.append({name: None for name, *_ in case["stored"]})
    data = (workdir / "t.dbf").read_bytes()
    descriptors = [data[32 + 32 * i:64 + 32 * i] for i in range(len(case["stored"]))]
    assert [[d[:11].rstrip(b"\0").decode(), chr(d[11]), d[16], d[17]] for d in descriptors] == case["stored"]
    with tblkit.open("t.dbf") as table:
        first = case["stored"][0][0]
        assert table[1][first.swapcase()] == table[1][first]  # found in any case
