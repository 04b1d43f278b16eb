"""Shared fixtures of the Python package's tests.

The tests import the package from the source tree (``python/``) unless it
is importable already, and load the library named by TBLKIT32_LIBRARY
(ctest sets it to the built library).  TBLKIT_TOOL, when set, names the
built tblkit tool, which the shared cases of value rules also run.
"""

import json
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "python"))

import tblkit  # noqa: E402


def pytest_report_header(config):
    return f"tblkit from {os.path.dirname(tblkit.__file__)}, library {tblkit.library_path()}"


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture(scope="session")
def cases():
    with open(os.path.join(SOURCE, "tests", "data", "value_cases.json"), encoding="utf-8") as file:
        return json.load(file)


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("TBLKIT_TOOL")
    return path if path and os.path.exists(path) else None


def snapshot(*paths):
    """The bytes of each file that exists, to compare before and after."""
    return {path: open(path, "rb").read() for path in map(str, paths) if os.path.exists(path)}


def one_field_table(path, letter, width, decimals, stored: bytes, code_page=None):
    """A table of one field V holding ``stored`` in its one record, written
    as other tools would (the bytes go straight into the file)."""
    fields = [("V", letter, width, decimals)] if letter in "CNF" else [("V", letter)]
    with tblkit.create(path, fields, replace=True, encoding=code_page) as table:
        table.append()
    with open(path, "r+b") as file:
        file.seek(32 + 32 + 1 + 1)
        file.write(stored)
    return path
