"""Record and table locks between two processes, and what nested lock
blocks hold."""

import os
import subprocess
import sys
import textwrap

import pytest

import tblkit
from conftest import snapshot
from tblkit import _lib

HOLDER = textwrap.dedent("""
    import sys
    sys.path.insert(0, sys.argv[1])
    import tblkit
    table = tblkit.open(sys.argv[2])
    recno = int(sys.argv[3]) or None
    with table.lock(recno):
        print("locked", flush=True)
        sys.stdin.readline()
    print("released", flush=True)
    sys.stdin.readline()
""")


@pytest.fixture
def table(workdir):
    with tblkit.create("t.dbf", "NAME C(8), NOTES M") as table:
        for name in ["a", "b", "c", "d"]:
            table.append(NAME=name)
        yield table


class Holder:
    """Another process that holds a lock of the table until told to let go."""

    def __init__(self, path, recno):
        package = os.path.dirname(os.path.dirname(tblkit.__file__))
        self.process = subprocess.Popen([sys.executable, "-c", HOLDER, package, str(path), str(recno)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline() == "locked\n"

    def release(self):
        self.process.stdin.write("\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline() == "released\n"

    def close(self):
        self.process.stdin.close()
        assert self.process.wait(timeout=30) == 0


def test_a_record_another_process_holds_times_out_and_others_are_free(table):
    holder = Holder(table.path, 2)
    try:
        with pytest.raises(tblkit.LockTimeout) as raised:
            with table.lock(2):
                pass
        assert raised.value.status == -1 and "record 2" in str(raised.value)
        with table.lock(3):
            table.update(3, NAME="C")
        with pytest.raises(tblkit.LockTimeout):
            with table.lock():
                pass
        holder.release()
        with table.lock(2):
            table.update(2, NAME="B")
    finally:
        holder.close()
    assert [r["NAME"] for r in table] == ["a", "B", "C", "d"]
    assert _lib.lock_state(table._handle()) == -1


def test_appends_wait_for_the_table_lock_and_refuse_without_it(table):
    holder = Holder(table.path, 0)
    try:
        before = snapshot("t.dbf", "t.dbt")
        with pytest.raises(tblkit.LockTimeout):
            table.append(NAME="e", NOTES="a text")
        assert snapshot("t.dbf", "t.dbt") == before
        holder.release()
        assert table.append(NAME="e", NOTES="a text") == 5
    finally:
        holder.close()
    assert table[5]["NOTES"] == "a text"


def test_nested_lock_blocks_give_back_what_the_outer_one_holds(table):
    handle = table._handle()
    with table.lock():
        with table.lock(2):
            assert _lib.lock_state(handle) == 0
        assert _lib.lock_state(handle) == 0
    assert _lib.lock_state(handle) == -1
    with table.lock(2):
        with table.lock(3):
            assert _lib.lock_state(handle) == 3
        assert _lib.lock_state(handle) == 2
        table.delete(2)  # marks under its own lock of the record
        assert _lib.lock_state(handle) == 2
        table.create_index("t.ndx", "NAME")  # a build takes the table lock
        assert _lib.lock_state(handle) == 2
    assert _lib.lock_state(handle) == -1
    with pytest.raises(tblkit.TableError, match="no such record"):
        table.lock(99).acquire()
