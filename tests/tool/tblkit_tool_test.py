"""End-to-end tests of the installed tblkit program on small tables.

Run as: python3 tblkit_tool_test.py TBLKIT INTEROP_DIR SAMPLE_DIR [unittest args]
The tool runs as a process; what it writes is read back by independent
readers (python3-dbf, dbfread, SQLite) where they are installed.
"""
import csv
import io
import json
import os
import resource
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL, INTEROP, SAMPLE = sys.argv[1:4]
del sys.argv[1:4]

try:
    import dbf  # python3-dbf
except ImportError:
    dbf = None
try:
    import dbfread  # python3-dbfread
except ImportError:
    dbfread = None


def run(*args, stdin=None, limit_file_size=None, check=None):
    """Runs tblkit; returns (exit status, stdout, stderr) as text."""
    def limit():
        if limit_file_size is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))
    done = subprocess.run([TOOL, *args], input=stdin, capture_output=True, preexec_fn=limit, timeout=120)
    result = (done.returncode, done.stdout.decode('utf-8'), done.stderr.decode('utf-8'))
    if check is not None and done.returncode != check:
        raise AssertionError(f'tblkit {" ".join(args)} exited {done.returncode}, not {check}:\n{result[2]}')
    return result


def file_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


PEOPLE_FIELDS = 'NAME C(20), BORN D, AMOUNT N(10,2), ACTIVE L, NOTES M'


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='tblkit-test-')
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def copy_fixture(self, *names, source=INTEROP):
        for name in names:
            shutil.copy(os.path.join(source, name), self.path(name))
        return self.path(names[0])

    def write(self, name, text, encoding='utf-8'):
        with open(self.path(name), 'wb') as f:
            f.write(text.encode(encoding) if isinstance(text, str) else text)
        return self.path(name)

    def json_rows(self, *args):
        _, out, _ = run('list', *args, '--json', check=0)
        return [json.loads(line) for line in out.splitlines()]


class Info(ToolTest):
    def test_header_fields_memo_and_length_of_a_table_with_memos(self):
        _, out, _ = run('info', os.path.join(INTEROP, 'PEOPLE.DBF'), check=0)
        for expected in ('version      0x83', 'last update  2026-12-21', 'records      6',
                         'header       193 bytes', 'record       40 bytes',
                         'mark 0x00 (none); text is shown as stored',
                         '434 bytes, as the header gives (193 + 6 x 40 + the end-of-file byte)',
                         'PEOPLE.DBT, 3584 bytes, next free block 7'):
            self.assertIn(expected, out)
        self.assertRegex(out, r'5  NOTES\s+M\s+10  0')
        self.assertRegex(out, r'3  AMOUNT\s+N\s+10  2')

    def test_file_length_that_disagrees_with_the_header_is_reported(self):
        table = self.copy_fixture('XB.DBF')
        data = file_bytes(table)
        self.write('XB.DBF', data[:-40])
        _, out, _ = run('info', table, check=0)
        self.assertIn('SHORTER than the header gives', out)
        self.assertIn('2 record(s) missing', out)
        self.write('XB.DBF', data + b'\0' * 7)
        _, out, _ = run('info', table, check=0)
        self.assertIn('longer than the header gives', out)

    def test_code_page_choice_is_shown_with_its_source(self):
        table = self.copy_fixture('XB.DBF')
        data = bytearray(file_bytes(table))
        data[29] = 0x02
        self.write('XB.DBF', bytes(data))
        cases = [([], 'mark 0x02 (CP850); text is read as CP850 (from code-page mark 0x02)'),
                 (['--encoding', '1252'], 'text is read as CP1252 (from --encoding)'),
                 (['--encoding', 'raw'], 'text is shown as stored')]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertIn(expected, run('info', table, *args, check=0)[1])
        self.write('XB.cpg', 'ANSI 1251\n')
        self.assertIn('text is read as CP1251 (from ' + self.path('XB.cpg'), run('info', table, check=0)[1])
        self.write('XB.cpg', 'NO-SUCH-CODE\n')
        status, _, err = run('info', table)
        self.assertEqual(status, 1)
        self.assertIn('unknown encoding "NO-SUCH-CODE"', err)

    def test_index_header_is_described(self):
        _, out, _ = run('info', os.path.join(INTEROP, 'XB.DBF'), '--index',
                        os.path.join(INTEROP, 'XBAMT.NDX'), check=0)
        self.assertIn('key        AMOUNT (numeric or date, 8 bytes)', out)

    def test_files_that_are_not_tables_are_refused_with_the_reason(self):
        self.write('junk.dbf', b'\x04' + file_bytes(os.path.join(SAMPLE, 'SAMPLE.DBF'))[1:])
        status, _, err = run('info', self.path('junk.dbf'))
        self.assertEqual(status, 1)
        self.assertIn('not a DBF table', err)
        status, _, err = run('info', self.path('missing.dbf'))
        self.assertEqual(status, 1)
        self.assertIn('missing.dbf', err)


class List(ToolTest):
    def test_json_lines_keep_stored_values_and_whole_memos(self):
        rows = self.json_rows(os.path.join(INTEROP, 'PEOPLE.DBF'), '--deleted')
        self.assertEqual([r['NAME'] for r in rows], ['ADAMS', 'BAKER', 'CLARK', 'DAVIS', 'evans', 'FOSTER'])
        self.assertEqual([r['_deleted'] for r in rows], [False, False, True, False, False, False])
        self.assertEqual(rows[0]['BORN'], '1950-01-02')
        self.assertIsNone(rows[3]['BORN'])
        self.assertEqual([r['ACTIVE'] for r in rows], [True, False, True, None, False, True])
        self.assertEqual([r['AMOUNT'] for r in rows], [1234.5, -7.25, 0, 99999.99, -0.01, 5])
        self.assertEqual(len(rows[0]['NOTES']), 714)
        self.assertTrue(rows[0]['NOTES'].startswith('Line 01 of the long memo'))
        self.assertIsNone(rows[1]['NOTES'])
        self.assertEqual(rows[5]['NOTES'], '')
        _, out, _ = run('list', os.path.join(INTEROP, 'PEOPLE.DBF'), '--json', check=0)
        self.assertIn('"AMOUNT":1234.50', out)

    def test_deleted_records_are_left_out_unless_asked_for(self):
        rows = self.json_rows(os.path.join(INTEROP, 'PEOPLE.DBF'))
        self.assertNotIn('CLARK', [r['NAME'] for r in rows])
        self.assertNotIn('_deleted', rows[0])
        _, out, _ = run('list', os.path.join(SAMPLE, 'SAMPLE.DBF'), '--deleted', check=0)
        self.assertRegex(out, r'\n3  \*\s+Carver')

    @unittest.skipIf(dbfread is None, 'python3-dbfread is not installed')
    def test_csv_is_rfc_4180_and_matches_an_independent_reader(self):
        table = os.path.join(INTEROP, 'PEOPLE.DBF')
        _, out, _ = run('list', table, '--csv', check=0)
        self.assertTrue(out.startswith('NAME,BORN,AMOUNT,ACTIVE,NOTES\r\n'))
        rows = list(csv.DictReader(io.StringIO(out, newline='')))
        expected = [r for r in dbfread.DBF(table, char_decode_errors='strict')]
        self.assertEqual(len(rows), len(expected))
        for got, want in zip(rows, expected):
            self.assertEqual(got['NAME'], want['NAME'])
            self.assertEqual(got['BORN'], want['BORN'].isoformat() if want['BORN'] else '')
            self.assertEqual(float(got['AMOUNT']), want['AMOUNT'])
            self.assertEqual(got['NOTES'], want['NOTES'] or '')

    def test_fields_choose_columns_and_order(self):
        rows = self.json_rows(os.path.join(INTEROP, 'XB.DBF'), '--fields', 'amount,NAME')
        self.assertEqual(len(rows), 398)
        self.assertEqual(list(rows[0].keys()), ['AMOUNT', 'NAME'])
        self.assertEqual(rows[0], {'AMOUNT': -20.81, 'NAME': 'RPSDJIQEML'})
        status, _, err = run('list', os.path.join(INTEROP, 'XB.DBF'), '--fields', 'NAME,NOPE')
        self.assertEqual(status, 2)
        self.assertIn('no field "NOPE"', err)

    def test_text_is_converted_from_the_code_page_and_bad_bytes_are_escaped(self):
        table = self.path('t.dbf')
        run('create', table, 'NAME C(6)', check=0)
        data = bytearray(file_bytes(table))
        data[4] = 1  # one record
        data[29] = 0x02  # CP850
        self.write('t.dbf', bytes(data[:-1]) + b' \x82t\xe9\x81x ' + b'\x1a')
        self.assertEqual(self.json_rows(table), [{'NAME': 'étÚüx'}])
        self.assertEqual(self.json_rows(table, '--encoding', 'raw'), [{'NAME': '\\x82t\\xE9\\x81x'}])
        self.assertEqual(self.json_rows(table, '--encoding', 'cp1252'), [{'NAME': '‚té\\x81x'}])

    def test_aligned_table_shows_record_numbers_and_escapes_line_ends(self):
        _, out, _ = run('list', os.path.join(INTEROP, 'PEOPLE.DBF'), '--fields', 'NAME,AMOUNT,NOTES', check=0)
        lines = out.splitlines()
        self.assertEqual(lines[0].split(), ['#', 'NAME', 'AMOUNT', 'NOTES'])
        self.assertEqual(lines[2].split()[:3], ['1', 'ADAMS', '1234.50'])
        self.assertIn('python3-dbf.\\r\\nLine 02', lines[2])
        self.assertEqual(len(lines), 2 + 5)


class Create(ToolTest):
    @unittest.skipIf(dbf is None, 'python3-dbf is not installed')
    def test_creates_a_table_and_memo_file_others_read(self):
        table = self.path('people.dbf')
        run('create', table, 'name c(20), Born D, AMOUNT N(10,2); ACTIVE L, NOTES M', check=0)
        self.assertTrue(os.path.exists(self.path('people.dbt')))
        t = dbf.Table(table)
        t.open()
        self.assertEqual([f.upper() for f in t.structure()],
                         ['NAME C(20)', 'BORN D', 'AMOUNT N(10,2)', 'ACTIVE L', 'NOTES M'])
        self.assertIn(b'NAME\0', file_bytes(table))
        self.assertEqual(len(t), 0)
        t.close()

    def test_refuses_to_replace_a_table_without_force(self):
        table = self.path('t.dbf')
        run('create', table, 'A C(1)', check=0)
        before = file_bytes(table)
        status, _, err = run('create', table, 'B C(2)')
        self.assertEqual(status, 2)
        self.assertIn('exists', err)
        self.assertEqual(file_bytes(table), before)
        run('create', table, 'B C(2)', '--force', check=0)
        self.assertNotEqual(file_bytes(table), before)

    def test_encoding_goes_to_a_cpg_file(self):
        table = self.path('t.dbf')
        run('create', table, 'A C(1)', '--encoding', 'cp850', check=0)
        self.assertEqual(file_bytes(self.path('t.cpg')), b'CP850\n')
        self.assertEqual(file_bytes(table)[29], 0)
        self.assertEqual(run('create', self.path('u.dbf'), 'A C(1)', '--encoding', 'klingon')[0], 1)

    def test_bad_field_lists_are_refused_with_the_item_named(self):
        cases = [('', 'no fields'), ('NAME', 'type letter'), ('NAME C', 'width from 1 to 254'),
                 ('NAME C(255)', 'width from 1 to 254'), ('A N(5,4)', 'decimals'), ('A N(21)', 'width from 1 to 20'),
                 ('A X(3)', 'unknown type'), ('A C(1), a C(2)', 'given twice'), ('LONGERNAME1 C(1)', 'at most 10'),
                 ('1A C(1)', 'starts with a letter'), ('A D(9)', 'date field is 8 wide'), ('A C(1) B C(1)', '"," expected'),
                 ('A C(200), B C(200)' + ''.join(f', C{i} C(250)' for i in range(130)), 'more than 32767')]
        for fields, message in cases:
            with self.subTest(fields=fields[:40]):
                status, _, err = run('create', self.path('bad.dbf'), fields)
                self.assertEqual(status, 2)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(self.path('bad.dbf')))


class Import(ToolTest):
    def new_people(self, encoding='cp1252'):
        table = self.path('people.dbf')
        run('create', table, PEOPLE_FIELDS, '--encoding', encoding, check=0)
        return table

    @unittest.skipIf(dbf is None, 'python3-dbf is not installed')
    def test_rows_are_appended_and_read_back_by_python_dbf(self):
        table = self.new_people()
        csv_file = self.write('in.csv', 'notes,NAME,BORN,AMOUNT,ACTIVE,_deleted\r\n'
                                        '"two\nlines, ""quoted""",José Müller,1999-12-31,12.5,T,\r\n'
                                        ',Zoë,20000229,-3,n,*\r\n'
                                        ',  padded  ,,,,\r\n')
        _, out, _ = run('import', table, csv_file, check=0)
        self.assertIn('3 records imported (records 1 to 3)', out)
        t = dbf.Table(table, codepage='cp1252')
        t.open()
        records = list(t)
        self.assertEqual([r.name.rstrip() for r in records], ['José Müller', 'Zoë', '  padded'])
        self.assertEqual(str(records[0].born), '1999-12-31')
        self.assertEqual([r.amount for r in records[:2]], [12.5, -3])
        self.assertEqual([r.active for r in records[:2]], [True, False])
        self.assertEqual(records[0].notes, 'two\nlines, "quoted"')
        self.assertEqual([dbf.is_deleted(r) for r in records], [False, True, False])
        t.close()
        raw = file_bytes(table)
        self.assertIn(b'     12.50T', raw)  # right-justified with the field's decimals
        self.assertIn(b'Jos\xe9 M\xfcller', raw)

    def test_a_table_listed_as_csv_imports_into_an_equal_table(self):
        source = os.path.join(INTEROP, 'PEOPLE.DBF')
        _, listed, _ = run('list', source, '--csv', '--deleted', check=0)
        table = self.path('copy.dbf')
        run('create', table, 'NAME C(10), BORN D, AMOUNT N(10,2), ACTIVE L, NOTES M', check=0)
        run('import', table, self.write('all.csv', listed), check=0)
        expected = self.json_rows(source, '--deleted')
        expected[5]['NOTES'] = None  # CSV has no empty memo apart from a blank one
        self.assertEqual(self.json_rows(table, '--deleted'), expected)

    def test_a_value_that_does_not_fit_names_line_and_field_and_writes_nothing(self):
        table = self.new_people()
        run('import', table, self.write('first.csv', 'NAME,NOTES\nkept,a memo\n'), check=0)
        before = (file_bytes(table), file_bytes(self.path('people.dbt')))
        cases = [('NAME,BORN\nok,2001-02-03\nbad,2020-02-30\n', 'line 3, field BORN: "2020-02-30" is not a date'),
                 ('AMOUNT\n123456789.5\n', 'line 2, field AMOUNT: "123456789.5" is wider than N(10,2)'),
                 ('AMOUNT\n1.234\n', 'line 2, field AMOUNT: "1.234" has more decimal places'),
                 ('AMOUNT\n12abc\n', 'line 2, field AMOUNT: "12abc" is not a number'),
                 ('ACTIVE\nmaybe\n', 'line 2, field ACTIVE: "maybe" is not a logical value'),
                 ('NAME,WHAT\nx,y\n', 'line 1: unknown field "WHAT"'),
                 ('NAME,name\nx,y\n', 'line 1: the column "name" is given twice'),
                 ('NAME,BORN\n"multi\nline",\nx\n', 'line 4: 1 values, where the header names 2'),
                 ('NAME\n' + 'x' * 21 + '\n', 'line 2, field NAME: the text is 21 bytes long, wider than C(20)'),
                 ('NAME\nΩmega\n', 'line 2, field NAME: "Ω" (U+03A9) cannot be stored in CP1252'),
                 ('NOTES\n' + 'y' * 32768 + '\n', 'line 2, field NOTES: the memo text is 32768 bytes long'),
                 ('NAME\n"open\n', 'a quoted field is not closed'),
                 ('NAME\nab"c\n', 'line 2: not well-formed CSV'),
                 ('_deleted\nperhaps\n', 'line 2, field _deleted: "perhaps" is not a deletion mark'),
                 ('', 'is empty')]
        for text, message in cases:
            with self.subTest(message=message):
                status, _, err = run('import', table, self.write('bad.csv', text))
                self.assertEqual(status, 1, err)
                self.assertIn(message, err)
                self.assertIn('nothing was imported', err)
                self.assertEqual((file_bytes(table), file_bytes(self.path('people.dbt'))), before)

    def test_a_failed_append_puts_table_and_memo_file_back(self):
        table = self.new_people()
        run('import', table, self.write('first.csv', 'NAME,NOTES\nkept,a memo\n'), check=0)
        before = (file_bytes(table), file_bytes(self.path('people.dbt')))
        rows = ''.join(f'row {i},{"n" * 300}\n' for i in range(40))
        # The memo file may grow by some blocks only: an append then fails
        # in the middle of the import.
        status, _, err = run('import', table, self.write('many.csv', 'NAME,NOTES\n' + rows),
                             limit_file_size=len(before[1]) + 8 * 512)
        self.assertEqual(status, 1)
        self.assertIn('nothing was imported', err)
        self.assertEqual((file_bytes(table), file_bytes(self.path('people.dbt'))), before)

    def test_import_without_a_code_page_stores_the_bytes_given(self):
        table = self.path('raw.dbf')
        run('create', table, 'NAME C(8)', check=0)
        run('import', table, self.write('in.csv', 'NAME\nÄpfel\n'), check=0)
        self.assertIn('Äpfel'.encode('utf-8'), file_bytes(table))
        self.assertEqual(self.json_rows(table), [{'NAME': 'Äpfel'}])


class Export(ToolTest):
    def test_rows_arrive_in_sqlite_as_typed_columns(self):
        db = self.path('out.sqlite')
        _, out, _ = run('export', os.path.join(INTEROP, 'PEOPLE.DBF'), '--sqlite', db, check=0)
        self.assertIn('6 records exported to table "PEOPLE"', out)
        connection = sqlite3.connect(db)
        rows = connection.execute('SELECT NAME, BORN, AMOUNT, ACTIVE, NOTES, _deleted FROM PEOPLE').fetchall()
        self.assertEqual(rows[1], ('BAKER', '2000-02-29', -7.25, 0, None, 0))
        self.assertEqual(rows[2][0], 'CLARK')
        self.assertEqual(rows[2][5], 1)
        self.assertEqual(rows[3][1:4], (None, 99999.99, None))
        self.assertEqual(len(rows[0][4]), 714)
        self.assertEqual(rows[5][4], '')
        types = connection.execute('SELECT typeof(NAME), typeof(BORN), typeof(AMOUNT), typeof(ACTIVE) '
                                   'FROM PEOPLE WHERE NAME = "ADAMS"').fetchone()
        self.assertEqual(types, ('text', 'text', 'real', 'integer'))
        declared = [c[2] for c in connection.execute('PRAGMA table_info(PEOPLE)')]
        self.assertEqual(declared, ['TEXT', 'DATE', 'REAL', 'BOOLEAN', 'TEXT', 'BOOLEAN'])
        connection.close()

    def test_sqlite3_program_sees_the_same_rows_as_list(self):
        sqlite3_program = shutil.which('sqlite3')
        if sqlite3_program is None:
            self.skipTest('the sqlite3 program is not installed')
        db = self.path('xb.sqlite')
        run('export', os.path.join(INTEROP, 'XB.DBF'), '--sqlite', db, '--as', 'xb table', check=0)
        out = subprocess.run([sqlite3_program, '-csv', db,
                              'SELECT NAME, BORN, printf("%.2f", AMOUNT) FROM "xb table" WHERE NOT _deleted'],
                             capture_output=True, text=True, check=True).stdout
        listed = self.json_rows(os.path.join(INTEROP, 'XB.DBF'))
        self.assertEqual(out.splitlines(), [f'{r["NAME"]},{r["BORN"] or ""},{r["AMOUNT"]:.2f}' for r in listed])
        self.assertEqual(len(listed), 398)

    def test_an_existing_table_is_kept_unless_replaced(self):
        db = self.path('out.sqlite')
        sample = os.path.join(SAMPLE, 'SAMPLE.DBF')
        run('export', sample, '--sqlite', db, check=0)
        status, _, err = run('export', os.path.join(INTEROP, 'XB.DBF'), '--sqlite', db, '--as', 'SAMPLE')
        self.assertEqual(status, 1)
        self.assertIn('already exists', err)
        connection = sqlite3.connect(db)
        self.assertEqual(connection.execute('SELECT count(*) FROM SAMPLE').fetchone(), (4,))
        connection.close()
        run('export', os.path.join(INTEROP, 'XB.DBF'), '--sqlite', db, '--as', 'SAMPLE', '--replace', check=0)
        connection = sqlite3.connect(db)
        self.assertEqual(connection.execute('SELECT count(*) FROM SAMPLE').fetchone(), (400,))
        connection.close()

    def test_a_failed_export_leaves_no_database_behind(self):
        db = self.path('none.sqlite')
        status, _, _ = run('export', self.path('missing.dbf'), '--sqlite', db)
        self.assertEqual(status, 1)
        self.assertFalse(os.path.exists(db))


class Usage(ToolTest):
    SUBCOMMANDS = ['info', 'list', 'create', 'import', 'export']

    def test_every_subcommand_has_help(self):
        for command in self.SUBCOMMANDS:
            with self.subTest(command=command):
                status, out, _ = run(command, '--help')
                self.assertEqual(status, 0)
                self.assertIn('Usage: tblkit ' + command, out)
        status, out, _ = run('--help')
        self.assertEqual(status, 0)
        for command in self.SUBCOMMANDS:
            self.assertIn(command, out)

    def test_bad_usage_exits_2(self):
        for args in ([], ['frobnicate'], ['list'], ['list', 'a.dbf', '--csv', '--json'], ['info', 'a.dbf', '--nope']):
            with self.subTest(args=args):
                self.assertEqual(run(*args)[0], 2)


if __name__ == '__main__':
    unittest.main()
