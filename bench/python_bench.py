#!/usr/bin/python3
"""The Python package beside dbfread and python3-dbf on one table of 10^5
records (NAME C(20), BORN D, AMOUNT N(10,2), COUNT N(8), ACTIVE L):
reading every record into dicts, and appending 10^5 records.  Prints the
best of --reps runs of each and the ratio to each other reader, whose goal
is at most 0.5.

    TBLKIT32_LIBRARY=build/libTBLKIT32.so.1 bench/python_bench.py [--records N] [--reps 3]

A benchmark, not a test: times vary with the machine and its load.
"""

import argparse
import datetime
import decimal
import os
import random
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "python"))

import tblkit  # noqa: E402

FIELDS = "NAME C(20), BORN D, AMOUNT N(10,2), COUNT N(8), ACTIVE L"


def rows(count):
    rng = random.Random(1)
    start = datetime.date(1950, 1, 1)
    return [dict(NAME="".join(rng.choice("ABCDEFGHIJKLMNOP") for _ in range(rng.randint(3, 18))),
                 BORN=start + datetime.timedelta(days=rng.randint(0, 25000)),
                 AMOUNT=decimal.Decimal(rng.randint(-10**7, 10**7)) / 100,
                 COUNT=rng.randint(0, 10**7), ACTIVE=rng.random() < 0.5)
            for _ in range(count)]


def best(reps, run):
    times = []
    for _ in range(reps):
        began = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - began)
    return min(times), result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--reps", type=int, default=3)
    options = parser.parse_args()
    data = rows(options.records)
    work = tempfile.mkdtemp(prefix="tblkit-bench-")
    path = os.path.join(work, "bench.dbf")
    results = {}

    def append_ours(mode):
        def run():
            with tblkit.create(path, FIELDS, replace=True, mode=mode) as table:
                with table.lock():
                    for row in data:
                        table.append(row)
        return run

    results["append, ours (shared)"] = best(options.reps, append_ours("shared"))[0]
    results["append, ours (exclusive)"] = best(options.reps, append_ours("exclusive"))[0]

    try:
        import dbf
    except ImportError:
        dbf = None
    if dbf is not None:
        theirs = os.path.join(work, "theirs.dbf")

        def append_dbf():
            table = dbf.Table(theirs, "name C(20); born D; amount N(10,2); count N(8,0); active L",
                              dbf_type="db3")
            table.open(dbf.READ_WRITE)
            for row in data:
                table.append({k.lower(): v for k, v in row.items()})
            table.close()

        results["append, python3-dbf"] = best(options.reps, append_dbf)[0]

    def read_ours(mode):
        def run():
            with tblkit.open(path, mode=mode) as table:
                return list(table)
        return run

    seconds, records = best(options.reps, read_ours("shared"))
    assert len(records) == options.records and records[0]["NAME"] == data[0]["NAME"]
    results["read, ours (shared)"] = seconds
    results["read, ours (read-only)"] = best(options.reps, read_ours("read-only"))[0]
    results["read, ours (exclusive)"] = best(options.reps, read_ours("exclusive"))[0]
    try:
        import dbfread
        results["read, dbfread"] = best(options.reps, lambda: list(dbfread.DBF(path)))[0]
    except ImportError:
        pass
    if dbf is not None:
        def read_dbf():
            table = dbf.Table(path)
            table.open(dbf.READ_ONLY)
            names = table.field_names
            out = [{name: record[name] for name in names} for record in table]
            table.close()
            return out
        results["read, python3-dbf"] = best(options.reps, read_dbf)[0]
    try:
        import pandas  # noqa: F401
        results["read_dataframe, ours"] = best(options.reps, lambda: tblkit.read_dataframe(path))[0]
    except ImportError:
        pass

    per = 1e6 / options.records
    print(f"{options.records} records, best of {options.reps}; microseconds per record")
    for name, seconds in results.items():
        print(f"  {name:28s} {seconds * per:8.2f}")
    for kind in ("read", "append"):
        ours = [v for k, v in results.items() if k.startswith(f"{kind}, ours (shared)")][0]
        for other in ("dbfread", "python3-dbf"):
            key = f"{kind}, {other}"
            if key in results:
                print(f"  {kind} ours (shared) / {other}: {ours / results[key]:.2f}x (goal 0.5x)")
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)


if __name__ == "__main__":
    main()
