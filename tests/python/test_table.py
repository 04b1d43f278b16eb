"""The package as a whole: the interface it declares against the header,
finding the library, tables as context managers, records by number."""

import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

import tblkit
from tblkit import _lib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
HEADER = os.path.join(SOURCE, "include", "tblkit32.h")


def header_exports():
    text = open(HEADER).read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.findall(r"TBLKIT_API\s+[\w\s\*]+?\b(\w+)\s*\(([^)]*)\)", text)


def test_the_package_declares_the_56_exports_in_the_header_order():
    exports = header_exports()
    assert len(exports) == 56
    assert [name for name, _ in exports] == [name for name, _, _ in _lib.EXPORTS]
    for (name, arguments), (_, _, declared) in zip(exports, _lib.EXPORTS):
        count = 0 if arguments.strip() in ("", "void") else arguments.count(",") + 1
        assert count == len(declared), name
    assert _lib.library_exports(tblkit.library_path()) == []


def test_the_structures_match_the_c_compiler_offsets(tmp_path):
    compiler = os.environ.get("CC", "cc")
    if shutil.which(compiler) is None:
        pytest.skip("no C compiler")
    layout = _lib.record_size_of_structures()
    lines = []
    for structure, (_, members) in layout.items():
        lines.append(f'printf("{structure} %zu\\n", sizeof({structure}));')
        for member in members:
            lines.append(f'printf("{structure}.{member} %zu\\n", offsetof({structure}, {member}));')
    program = tmp_path / "offsets.c"
    program.write_text("#include <stddef.h>\n#include <stdio.h>\n#include \"tblkit32.h\"\n"
                       "int main(void) {\n" + "\n".join(lines) + "\nreturn 0;\n}\n")
    subprocess.run([compiler, "-I", os.path.dirname(HEADER), "-o", str(tmp_path / "offsets"),
                    str(program)], check=True)
    out = subprocess.run([str(tmp_path / "offsets")], check=True, capture_output=True, text=True).stdout
    want = {}
    for structure, (size, members) in layout.items():
        want[structure] = size
        want.update({f"{structure}.{member}": offset for member, offset in members.items()})
    got = {key: int(value) for key, value in (line.split() for line in out.splitlines())}
    assert got == want


def run_python(code, env):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True)


def test_a_missing_library_is_reported_naming_every_place_tried(tmp_path):
    package = tmp_path / "site"
    shutil.copytree(os.path.dirname(tblkit.__file__), package / "tblkit",
                    ignore=shutil.ignore_patterns("__pycache__", "_installed.py", "*.so*"))
    env = {k: v for k, v in os.environ.items() if k not in ("TBLKIT32_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(package)
    code = """
        import tblkit
        try:
            tblkit.open("x.dbf")
        except tblkit.LibraryNotFound as error:
            print(error)
            print(len(error.tried))
        else:
            print("FOUND")
    """
    result = run_python(code, env)
    assert result.returncode == 0, result.stderr
    if result.stdout.strip() == "FOUND":
        pytest.skip("the library is installed where the dynamic loader finds it")
    assert "beside the package" in result.stdout and str(package) in result.stdout
    assert "the dynamic loader's search" in result.stdout and "the build tree" in result.stdout
    assert result.stdout.splitlines()[-1] == "3"
    env["TBLKIT32_LIBRARY"] = str(tmp_path / "nowhere.so")
    result = run_python(code, env)
    assert "TBLKIT32_LIBRARY=" in result.stdout and "no such file" in result.stdout
    assert result.stdout.splitlines()[-1] == "1"


def test_the_table_closes_when_a_with_block_ends_with_an_exception(workdir):
    with tblkit.create("t.dbf", "NAME C(5)") as table:
        table.append(NAME="a")
    with pytest.raises(ZeroDivisionError):
        with tblkit.open("t.dbf", mode="exclusive") as table:
            table.append(NAME="b")
            1 / 0
    assert table.closed
    with pytest.raises(tblkit.Error, match="closed"):
        len(table)
    # Closed: an exclusive open succeeds, and the append's count was written back.
    with tblkit.open("t.dbf", mode="exclusive") as again:
        assert [r["NAME"] for r in again] == ["a", "b"]


def test_records_by_number_by_attribute_and_without_the_deleted(workdir):
    with tblkit.create("t.dbf", "NAME C(5), Age N(3)") as table:
        for name in "abcde":
            table.append(NAME=name, age=len(table))
        table.delete(2)
        table.delete(4)
        table.recall(4)
        record = table[2]
        assert (record.recno, record.deleted, record.NAME, record.name, record["AGE"]) == (2, True, "b", "b", 1)
        assert dict(record) == {"NAME": "b", "AGE": 1}
        with pytest.raises(AttributeError):
            record.NOSUCH
        assert [r.recno for r in table.records(deleted=False)] == [1, 3, 4, 5]
        assert [r.recno for r in table.records(start=4)] == [4, 5]
        assert len(table) == 5 and len(list(table)) == 5
        with pytest.raises(TypeError):
            table["1"]
    tblkit.pack("t.dbf")
    with tblkit.open("t.dbf") as table:
        assert [r["NAME"] for r in table] == ["a", "c", "d", "e"]
        assert tblkit.library_version() == (1, 0, 104)


def test_long_tables_read_in_batches_as_they_grow(workdir):
    with tblkit.create("t.dbf", "N N(6)", mode="exclusive") as table:
        for n in range(5000):
            table.append(N=n)
        seen = []
        for record in table:
            seen.append(record["N"])
            if record.recno == 4000:
                table.append(N=5000)  # met later in the same walk
        assert seen == list(range(5001))


def test_the_readme_example_runs(workdir):
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read().splitlines()
    start = readme.index("    import datetime")
    lines = []
    for line in readme[start:]:
        if line and not line.startswith("    "):
            break
        lines.append(line[4:])
    result = subprocess.run([sys.executable, "-c", "\n".join(lines)], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(tblkit.__file__))))
    assert result.returncode == 0, result.stderr
    assert "Bob" in result.stdout and "1234.50" in result.stdout


def test_a_forked_child_neither_uses_nor_closes_the_parents_table(workdir):
    with tblkit.create("t.dbf", "NAME C(5)") as table:
        table.append(NAME="a")
        before = open("t.dbf", "rb").read()
        pid = os.fork()
        if pid == 0:
            code = 0
            try:
                len(table)
                code = 1
            except tblkit.Error:
                table.close()  # forgets the parent's handle, writes nothing
            os._exit(code)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        assert open("t.dbf", "rb").read() == before
        assert table[1]["NAME"] == "a"


def test_pandas_frames_have_typed_columns(workdir):
    pandas = pytest.importorskip("pandas")
    import datetime
    with tblkit.create("t.dbf", "NAME C(5), N N(4), A N(6,2), D D, L L") as table:
        table.append(NAME="a", N=1, A="2.50", D=datetime.date(2020, 1, 2), L=True)
        table.append()
    frame = tblkit.read_dataframe("t.dbf")
    assert list(frame.columns) == ["NAME", "N", "A", "D", "L", "_deleted"]
    assert str(frame["N"].dtype) == "Int64" and str(frame["L"].dtype) == "boolean"
    assert frame["A"].iloc[0] == 2.5 and pandas.isna(frame["D"].iloc[1])


def test_a_table_in_a_directory_named_like_a_table_keeps_its_memo_file_beside_it(workdir):
    # old.dbt beside the directory is another table's memo file: neither the
    # create's check for a memo file in the way nor the reads go there.
    os.mkdir("old.dbf.d")
    with open("old.dbt", "wb") as file:
        file.write(b"another table\x1a")
    with tblkit.create("old.dbf.d/new.dbf", "NAME C(4), NOTES M") as table:
        table.append(NAME="ab", NOTES="its own text")
    with tblkit.open("old.dbf.d/new.dbf") as table:
        assert table[1].NOTES == "its own text"
    assert os.path.exists("old.dbf.d/new.dbt")
    with open("old.dbt", "rb") as file:
        assert file.read() == b"another table\x1a"
