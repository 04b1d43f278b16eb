"""The installed tblkit's export into PostgreSQL, against a server this test starts.

Run as: python3 tblkit_postgres_test.py TBLKIT INTEROP_DIR [unittest args]
The server (Debian's postgresql: initdb and pg_ctl) runs on a Unix socket in a
temporary folder, as the postgres user when the test runs as root (initdb
refuses root), and is stopped when the tests end, failed or not.  Without the
server's programs the test exits 77, which ctest shows as skipped.  What the
export wrote is read back with psql; pgdbf, where installed, converts the
same tables for comparison.
"""
import csv
import glob
import io
import json
import os
import pwd
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL, INTEROP = sys.argv[1:3]
del sys.argv[1:3]

SERVER_PROGRAMS = sorted(glob.glob('/usr/lib/postgresql/*/bin/pg_ctl'),
                         key=lambda p: int(p.split('/')[4]) if p.split('/')[4].isdigit() else 0)


class Server:
    """A PostgreSQL server of its own in a temporary folder, reached by its socket only."""

    def __init__(self, bindir):
        self.bindir = bindir
        self.root = tempfile.mkdtemp(prefix='tblkit-pg-')
        self.data = os.path.join(self.root, 'data')
        self.as_user = []
        if os.geteuid() == 0:
            # initdb refuses root: the server runs as postgres, in a folder it owns.
            user = pwd.getpwnam('postgres')
            os.chown(self.root, user.pw_uid, user.pw_gid)
            self.as_user = ['runuser', '-u', 'postgres', '--']
        self.started = False
        self.conninfo = f'host={self.root} port=5432 user=postgres dbname=postgres'

    def program(self, name):
        return os.path.join(self.bindir, name)

    def start(self):
        self._run(self.program('initdb'), '-D', self.data, '-U', 'postgres', '--auth=trust', '--no-sync',
                  '-E', 'UTF8', '--locale=C')
        self.started = True
        self._run(self.program('pg_ctl'), '-D', self.data, '-w', '-l', os.path.join(self.root, 'log'),
                  '-o', f"-k {self.root} -c listen_addresses='' -p 5432 -F", 'start')

    def stop(self):
        if self.started:
            subprocess.run([*self.as_user, self.program('pg_ctl'), '-D', self.data, '-m', 'immediate', '-w',
                            'stop'], capture_output=True, timeout=60)
        shutil.rmtree(self.root, ignore_errors=True)

    def _run(self, *args):
        done = subprocess.run([*self.as_user, *args], capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            log = os.path.join(self.root, 'log')
            tail = open(log).read()[-2000:] if os.path.exists(log) else ''
            raise RuntimeError(f'{" ".join(args)} failed:\n{done.stdout}{done.stderr}{tail}')

    def psql(self, sql=None, script=None):
        """Runs one statement (its output as text) or a whole script given on standard input."""
        command = [self.program('psql'), '-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-d', self.conninfo]
        done = subprocess.run(command + (['-c', sql] if sql is not None else []), input=script,
                              capture_output=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError(f'psql failed: {done.stderr.decode()}')
        return done.stdout.decode('utf-8')

    def rows(self, query):
        """The rows of a query as lists of text, None for null."""
        escapes = {'\\\\': '\\', '\\t': '\t', '\\n': '\n', '\\r': '\r'}

        def value(field):
            if field == '\\N':
                return None
            return re.sub(r'\\.', lambda m: escapes[m.group(0)], field)
        out = self.psql(f'COPY ({query}) TO STDOUT')
        return [[value(field) for field in line.split('\t')] for line in out.split('\n')[:-1]]

    def column_types(self, table):
        return self.psql(f"SELECT attname || ' ' || format_type(atttypid, atttypmod) FROM pg_attribute "
                         f"WHERE attrelid = '{table}'::regclass AND attnum > 0 ORDER BY attnum").splitlines()

    def table_exists(self, name):
        return self.psql(f"SELECT count(*) FROM pg_class WHERE relname = '{name}'").strip() == '1'


SERVER = None


def setUpModule():
    global SERVER
    SERVER = Server(os.path.dirname(SERVER_PROGRAMS[-1]))
    unittest.addModuleCleanup(SERVER.stop)
    SERVER.start()


def run(*args, check=None):
    done = subprocess.run([TOOL, *args], capture_output=True, timeout=120)
    result = (done.returncode, done.stdout.decode('utf-8'), done.stderr.decode('utf-8'))
    if check is not None and done.returncode != check:
        raise AssertionError(f'tblkit {" ".join(args)} exited {done.returncode}, not {check}:\n{result[2]}')
    return result


def write_dbf(path, fields, records, code_page=0):
    """A dBASE table made byte by byte: fields as (name, type, width, decimals),
    records as (deleted, [field bytes]) with each value padded to its width."""
    record_length = 1 + sum(width for _, _, width, _ in fields)
    header_length = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack('<BBBBIHH', 0x03, 126, 12, 31, len(records), header_length, record_length))
    out += bytes(17) + bytes([code_page]) + bytes(2)
    for name, kind, width, decimals in fields:
        out += name.encode('ascii').ljust(11, b'\0') + kind.encode('ascii') + bytes(4)
        out += bytes([width, decimals]) + bytes(14)
    out += b'\r'
    for deleted, values in records:
        out += b'*' if deleted else b' '
        for (_, kind, width, _), value in zip(fields, values):
            value = value if isinstance(value, bytes) else value.encode('cp1252')
            assert len(value) <= width, value
            out += value.rjust(width) if kind in 'NF' else value.ljust(width)
    out += b'\x1a'
    with open(path, 'wb') as f:
        f.write(out)
    return path


# Each case: the field, its stored bytes per record, and what PostgreSQL gives back.
TYPED_FIELDS = [('NAME', 'C', 24, 0), ('BIG', 'N', 20, 0), ('SMALL', 'N', 5, 0), ('AMOUNT', 'N', 10, 2),
                ('RATIO', 'F', 19, 11), ('BORN', 'D', 8, 0), ('ACTIVE', 'L', 1, 0)]
TYPED_RECORDS = [
    (False, ['tab\there, Äpfel', '12345678901234567890', '-42', '-7.25', '1.4294868136056E+03', '20240229', 'T'],
     ['tab\there, Äpfel', '12345678901234567890', '-42', '-7.25', '1429.48681360560', '2024-02-29', 't']),
    (False, ['line\nbreak\\n "q"', '-9223372036854775809', '0', '.50', '-1.111049E-01', '19000101', 'f'],
     ['line\nbreak\\n "q"', '-9223372036854775809', '0', '0.50', '-0.11110490000', '1900-01-01', 'f']),
    (True, ['', '', '', '', '', '', '?'],
     ['', None, None, None, None, None, None]),
    (False, ['back\\slash\r', '00000000000000000007', '99999', '9999999.99', '0', '99991231', 'y'],
     ['back\\slash\r', '7', '99999', '9999999.99', '0.00000000000', '9999-12-31', 't']),
    # Asterisks, the shapefile null, in number fields.
    (False, ['stars', '*' * 20, '*****', '*' * 10, '*' * 19, '', 'N'],
     ['stars', None, None, None, None, None, 'f']),
]


class PostgresExport(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='tblkit-test-')
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def export(self, table, *args, check=0):
        return run('export', table, '--postgres', SERVER.conninfo, *args, check=check)

    def test_every_value_arrives_in_a_typed_column(self):
        table = write_dbf(self.path('Typed.dbf'), TYPED_FIELDS, [(d, v) for d, v, _ in TYPED_RECORDS],
                          code_page=0x03)
        _, out, _ = self.export(table)
        self.assertIn('5 records exported to table "typed" of database postgres on ' + SERVER.root, out)
        self.assertEqual(SERVER.column_types('typed'),
                         ['name text', 'big numeric(20,0)', 'small bigint', 'amount numeric(10,2)',
                          'ratio numeric(19,11)', 'born date', 'active boolean', '_deleted boolean'])
        rows = SERVER.rows('SELECT * FROM typed')
        expected = [values + ['t' if deleted else 'f'] for deleted, _, values in TYPED_RECORDS]
        self.assertEqual(rows, expected)

    def test_memo_texts_and_the_deletion_mark_read_back_as_list_shows_them(self):
        people = self.path('PEOPLE.DBF')
        for name in ('PEOPLE.DBF', 'PEOPLE.DBT'):
            shutil.copy(os.path.join(INTEROP, name), self.path(name))
        self.export(people)
        _, out, _ = run('list', people, '--deleted', '--json', check=0)
        listed = [json.loads(line) for line in out.splitlines()]
        rows = SERVER.rows('SELECT name, born, amount, active, notes, _deleted FROM people')

        def text(value):
            if value is None or isinstance(value, str):
                return value
            if isinstance(value, bool):
                return 't' if value else 'f'
            return f'{value:.2f}'
        self.assertEqual(rows, [[text(r[k]) for k in ('NAME', 'BORN', 'AMOUNT', 'ACTIVE', 'NOTES', '_deleted')]
                                for r in listed])
        self.assertEqual(len(rows[0][4]), 714)
        self.assertIn('\r\n', rows[0][4])

    def test_a_failure_midway_leaves_the_database_as_it_was(self):
        fields = [('NAME', 'C', 60, 0), ('AMOUNT', 'N', 10, 2)]
        records = [(False, [f'record {n} '.ljust(60, 'x'), f'{n}.25']) for n in range(1, 6001)]
        records[-1] = (False, ['the last', '12a'])
        table = write_dbf(self.path('broken.dbf'), fields, records)
        status, _, err = self.export(table, check=1)
        self.assertIn('record 6000, field AMOUNT: "12a" is not a number; nothing was exported', err)
        self.assertFalse(SERVER.table_exists('broken'))
        # A table --replace would replace stays as it was.
        good = write_dbf(self.path('good.dbf'), fields, records[:3])
        self.export(good, '--as', 'broken')
        self.export(table, '--replace', check=1)
        self.assertEqual(SERVER.rows('SELECT count(*) FROM broken'), [['3']])
        # A value that does not fit its column unchanged is refused, not rounded.
        records[-1] = (False, ['the last', '1.125'])
        write_dbf(table, fields, records)
        _, _, err = self.export(table, '--replace', check=1)
        self.assertIn('"1.125" does not fit a numeric(10,2) column unchanged', err)
        self.assertEqual(SERVER.rows('SELECT count(*) FROM broken'), [['3']])

    def test_a_file_shorter_than_its_header_says_exports_its_whole_records_and_exits_1(self):
        fields = [('NAME', 'C', 8, 0)]
        table = write_dbf(self.path('short.dbf'), fields, [(False, ['one']), (False, ['two'])])
        with open(table, 'r+b') as f:
            f.seek(4)
            f.write(struct.pack('<I', 5))
        _, out, err = self.export(table, check=1)
        self.assertIn('2 records exported to table "short"', out)
        self.assertIn('5', err)
        self.assertEqual(SERVER.rows('SELECT name FROM short'), [['one'], ['two']])

    def test_names_are_quoted_never_pasted_into_sql(self):
        table = write_dbf(self.path('x.dbf'), [('A"B', 'C', 4, 0), ('a"b', 'C', 4, 0), ('DROP', 'N', 3, 0)],
                          [(False, ['one', 'two', '1'])])
        SERVER.psql('CREATE TABLE keep (n integer)')
        self.addCleanup(SERVER.psql, 'DROP TABLE IF EXISTS keep')
        name = 'x"; DROP TABLE keep; --'
        _, out, _ = self.export(table, '--as', name)
        self.assertIn('table "x""; DROP TABLE keep; --"', out)
        self.assertTrue(SERVER.table_exists('keep'))
        self.assertEqual(SERVER.column_types('"x""; DROP TABLE keep; --"'),
                         ['a"b text', 'a"b_2 text', 'drop bigint', '_deleted boolean'])
        _, _, err = self.export(table, '--as', name, check=1)
        self.assertIn('already exists (--replace replaces it, --as names another)', err)
        self.export(table, '--as', name, '--replace')
        self.assertEqual(SERVER.rows('SELECT * FROM "x""; DROP TABLE keep; --"'), [['one', 'two', '1', 'f']])

    def test_a_server_that_cannot_be_reached_is_named(self):
        status, _, err = run('export', os.path.join(INTEROP, 'XB.DBF'), '--postgres',
                             f'host={self.dir} port=5432 dbname=postgres connect_timeout=5')
        self.assertEqual(status, 1)
        self.assertIn('PostgreSQL: cannot connect', err)
        status, _, err = run('export', os.path.join(INTEROP, 'XB.DBF'), '--postgres', SERVER.conninfo,
                             '--sqlite', self.path('x.sqlite'))
        self.assertEqual(status, 2)

    def test_the_rows_are_those_pgdbf_gives(self):
        pgdbf = shutil.which('pgdbf')
        if pgdbf is None:
            self.skipTest('pgdbf is not installed')
        cases = [('XB.DBF', 'xb', ['name', 'born', 'amount'], []),
                 ('SHAPELIB.dbf', 'shapelib', ['name', 'born', 'amount', 'active'], ['-s', 'cp1252'])]
        for source, name, columns, options in cases:
            with self.subTest(table=source):
                table = self.path(source)
                shutil.copy(os.path.join(INTEROP, source), table)
                self.export(table, '--as', f'tool_{name}')
                script = subprocess.run([pgdbf, *options, table], capture_output=True, check=True).stdout
                SERVER.psql(script=script)
                selected = ', '.join(columns)
                ours = SERVER.rows(f'SELECT {selected} FROM tool_{name} WHERE NOT _deleted')
                theirs = SERVER.rows(f'SELECT {selected} FROM {name}')
                self.assertEqual(ours, theirs)
                self.assertGreater(len(ours), 0)


if __name__ == '__main__':
    if not SERVER_PROGRAMS or not os.path.exists(os.path.join(os.path.dirname(SERVER_PROGRAMS[-1]), 'initdb')):
        print('SKIPPED: the PostgreSQL server programs (initdb, pg_ctl; Debian: postgresql) are not installed')
        sys.exit(77)
    unittest.main()
