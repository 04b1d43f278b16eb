#!/usr/bin/env python3
"""The tblkit tool's bulk commands beside the sqlite3 program, as whole processes.

    bench/tool_bulk.py [--tblkit build-rel/tools/tblkit/tblkit] [--rows 100000,1000000] [--reps 3]

Makes a CSV file of NAME C(10), BORN D, AMOUNT N(10,2) rows (fixed seed) and
times, per row count, each command against the sqlite3 program doing the same
work: import against `.import` of the same CSV into a typed table, list --csv
against sqlite3's CSV output of that table, export --sqlite against `.import`
of the same rows; index create against CREATE INDEX, for information.  The
two sides run in turn, --reps pairs after one warm-up pair; each time is the
median, the ratio the median of the pairs' ratios; the
peak resident memory of each process is what GNU time (/usr/bin/time)
reports.  Setup
(a fresh table or database for each run) is not timed.  Prints a Markdown
table: the README's figures come from it.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GNU_TIME = '/usr/bin/time'  # Debian: time
GOALS = {'import': 3.0, 'list --csv': 3.0, 'export --sqlite': 2.0}


def timed(command, stdout=subprocess.DEVNULL):
    """(wall seconds, peak resident KiB) of one run; fails on a non-zero exit.  GNU time
    reads the peak: a child of this Python process would count the interpreter's pages
    it was forked with."""
    with tempfile.NamedTemporaryFile('r') as peak_file:
        start = time.perf_counter()
        done = subprocess.run([GNU_TIME, '-f', '%M', '-o', peak_file.name, *command], stdout=stdout,
                              stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f'{" ".join(command)} failed ({done.returncode}): {done.stderr.decode()}')
        return wall, int(peak_file.read().split()[-1])


def pair(reps, ours, theirs):
    """Runs the two commands in turn, ours then theirs, `reps` times after a warm-up pair;
    each side is (setup, command).  Returns the medians of our and their wall seconds and
    of the ratio pair by pair (which holds when the machine's speed drifts), and each
    side's largest peak memory."""
    walls = ([], [], [])
    peaks = ([], [])
    for rep in range(reps + 1):
        runs = []
        for side, (setup, command) in enumerate((ours, theirs)):
            setup()
            wall, peak = timed(command)
            runs.append(wall)
            if rep > 0:
                walls[side].append(wall)
                peaks[side].append(peak)
        if rep > 0:
            walls[2].append(runs[0] / runs[1])
    return [statistics.median(w) for w in walls] + [max(p) for p in peaks]


def write_csv(path, rows):
    rng = random.Random(20270101)
    letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'
    with open(path, 'w', newline='') as f:
        f.write('NAME,BORN,AMOUNT\n')
        for _ in range(rows):
            name = ''.join(rng.choice(letters) for _ in range(rng.randint(3, 10)))
            born = f'{rng.randint(1900, 2025):04d}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}'
            amount = f'{rng.randint(-9999999, 99999999) / 100:.2f}'
            f.write(f'{name},{born},{amount}\n')


def remove(*paths):
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


def run_size(tblkit, sqlite3, rows, reps, work):
    csv_file = os.path.join(work, f'rows{rows}.csv')
    write_csv(csv_file, rows)
    table, ndx = os.path.join(work, 't.dbf'), os.path.join(work, 't.ndx')
    db, out_db = os.path.join(work, 't.sqlite'), os.path.join(work, 'out.sqlite')
    create_table = 'CREATE TABLE t (NAME TEXT, BORN DATE, AMOUNT REAL)'
    results = []

    def fresh_table():
        remove(table, ndx)
        subprocess.run([tblkit, 'create', table, 'NAME C(10), BORN D, AMOUNT N(10,2)'], check=True,
                       stdout=subprocess.DEVNULL)

    def fresh_db():
        remove(db)
        subprocess.run([sqlite3, db, create_table], check=True)

    sqlite_import = (fresh_db, [sqlite3, db, f'.import --csv --skip 1 {csv_file} t'])
    results.append(('import', '`sqlite3 .import`',
                    pair(reps, (fresh_table, [tblkit, 'import', table, csv_file]), sqlite_import)))
    results.append(('list --csv', '`sqlite3 -csv` SELECT',
                    pair(reps, (lambda: None, [tblkit, 'list', table, '--csv']),
                         (lambda: None, [sqlite3, '-csv', '-header', db, 'SELECT * FROM t']))))
    results.append(('export --sqlite', '`sqlite3 .import`',
                    pair(reps, (lambda: remove(out_db), [tblkit, 'export', table, '--sqlite', out_db]),
                         sqlite_import)))
    # After the last .import, the SQLite table holds the rows once, as the DBF table does.
    drop_index = lambda: subprocess.run([sqlite3, db, 'DROP INDEX IF EXISTS n'], check=True)
    results.append(('index create', '`CREATE INDEX`',
                    pair(reps, (lambda: remove(ndx), [tblkit, 'index', 'create', table, ndx, 'NAME']),
                         (drop_index, [sqlite3, db, 'CREATE INDEX n ON t (NAME)']))))
    remove(csv_file, table, ndx, db, out_db)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--tblkit', default='build-rel/tools/tblkit/tblkit')
    parser.add_argument('--sqlite3', default=shutil.which('sqlite3') or 'sqlite3')
    parser.add_argument('--rows', default='100000,1000000')
    parser.add_argument('--reps', type=int, default=3)
    parser.add_argument('--work', default=None, help='folder for the files (default: a temporary one)')
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix='tblkit-bench-')
    print('| rows | command | tblkit s | peak MiB | compared with | s | peak MiB | ratio | goal |')
    print('|---:|---|---:|---:|---|---:|---:|---:|---:|')
    try:
        for rows in (int(n) for n in args.rows.split(',')):
            for name, other, (ours, theirs, ratio, our_peak, their_peak) in run_size(
                    args.tblkit, args.sqlite3, rows, args.reps, work):
                goal = f'{GOALS[name]:.0f}x' if name in GOALS else '-'
                print(f'| {rows:,} | {name} | {ours:.3f} | {our_peak / 1024:.1f} | {other} | {theirs:.3f} | '
                      f'{their_peak / 1024:.1f} | {ratio:.2f}x | {goal} |', flush=True)
    finally:
        if args.work is None:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
