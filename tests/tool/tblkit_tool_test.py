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


def make_dbf(path, fields, rows, *, version=0x03, count=None, after_header=b''):
    """Writes a table as other tools write them: `fields` as (name, type,
    width, decimals), names stored as given (lower case too); `rows` as lists
    of field values, each bytes or str, padded to the width (numbers to the
    right), or a pair ('*', values) for a record marked deleted.  `count`
    overrides the header's record count; `after_header` is put between the
    descriptors' terminator and the first record."""
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(f[2] for f in fields)
    out = bytearray(struct.pack('<B3BiHH20x', version, 127, 1, 1, len(rows) if count is None else count,
                                header_length, record_length))
    for name, kind, width, decimals in fields:
        out += struct.pack('<11sc4xBB14x', name.encode(), kind.encode(), width, decimals)
    out += b'\r' + after_header
    for row in rows:
        mark, values = row if isinstance(row, tuple) else (' ', row)
        out += mark.encode()
        for (name, kind, width, _), value in zip(fields, values):
            data = value.encode('latin-1') if isinstance(value, str) else value
            data = data.rjust(width) if kind in 'NF' else data.ljust(width)
            assert len(data) == width, (name, value)
            out += data
    out += b'\x1a'
    with open(path, 'wb') as f:
        f.write(out)
    return path


# A shapefile attribute table as GDAL and other writers leave them: lower-case
# names, an F field in exponent form, N fields wider than 20, numbers with an
# exponent, asterisks for a missing number, NUL-padded numbers.
SHAPE_FIELDS = [('iso_a2', 'C', 2, 0), ('name', 'C', 12, 0), ('area', 'F', 20, 11),
                ('pop_est', 'N', 24, 15), ('ratio', 'N', 12, 6), ('rank', 'N', 4, 0)]
SHAPE_ROWS = [
    ['DE', 'Germany', '1.42948681360561E+03', '83166711.000000000000000', '1.111049E-01', '1'],
    ['FR', 'France', '5.51500000000000E+05', '67059887.000000000000000', '***********', '2'],
    ['LU', 'Luxembourg', '2.58600000000000E+03', b'626108\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0',
     '0.5', '****'],
]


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
        status, out, err = run('info', self.path('junk.dbf'))
        self.assertEqual(status, 1)
        self.assertIn('not a DBF table', err)
        self.assertIn('version      0x04', out)  # the header as stored is still shown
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

    def test_a_memo_block_past_the_memo_files_end_is_a_fault_not_an_empty_text(self):
        table = self.path('m.dbf')
        run('create', table, 'NAME C(4), NOTES M', check=0)
        run('import', table, '-', stdin=b'NAME,NOTES\nab,first\ncd,second\n', check=0)
        notes = 32 + 2 * 32 + 1 + 15 + 1 + 4  # record 2's memo field
        original = (file_bytes(table), file_bytes(self.path('m.dbt')))
        cases = [('block 99999', lambda: patch(table, notes, b'     99999')),
                 ('block 2', lambda: os.truncate(self.path('m.dbt'), 2 * 512))]
        for name, damage in cases:
            with self.subTest(name):
                self.write('m.dbf', original[0])
                self.write('m.dbt', original[1])
                damage()
                for args in (('list', table, '--json'), ('export', table, '--sqlite', self.path(name + '.db'))):
                    status, out, err = run(*args)
                    self.assertEqual(status, 1, out)
                    self.assertIn(f'record 2, memo field NOTES: memo {name} lies beyond the end of', err)
                    self.assertNotIn('"NOTES":""', out)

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

    @unittest.skipIf(dbf is None, 'python3-dbf is not installed')
    def test_memo_texts_longer_than_one_library_read_come_out_whole(self):
        table = self.path('long.dbf')
        t = dbf.Table(table, 'NAME C(4); NOTES M', dbf_type='db3')
        t.open(dbf.READ_WRITE)
        text = ''.join(f'{i:07d}\n' for i in range(5000))  # 40000 bytes
        t.append(('a', text))
        t.append(('b', 'short'))
        t.close()
        self.assertEqual(self.json_rows(table), [{'NAME': 'a', 'NOTES': text}, {'NAME': 'b', 'NOTES': 'short'}])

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


    def test_columns_fit_what_they_hold_and_the_terminal(self):
        long_text = 'word ' * 40
        table = make_dbf(self.path('t.dbf'), [('NAME', 'C', 80, 0), ('TEXT', 'C', 250, 0), ('AMOUNT', 'N', 12, 2)],
                         [['Ann', 'short', '1234567.25'], ['Bo', long_text, '-1.00']])
        _, out, _ = run('list', table, check=0)
        lines = out.splitlines()
        self.assertEqual(lines[0].split(), ['#', 'NAME', 'TEXT', 'AMOUNT'])
        self.assertEqual(lines[2], '1  Ann   short' + ' ' * 77 + '1234567.25')
        self.assertEqual(lines[3], '2  Bo    ' + long_text[:79] + '\u2026' + '       -1.00')
        self.assertEqual(json.loads(run('list', table, '--json', check=0)[1].splitlines()[1])['TEXT'],
                         long_text.rstrip())
        import fcntl
        import pty
        import termios
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 40, 0, 0))
        with os.fdopen(master, 'rb', buffering=0) as terminal:
            done = subprocess.run([TOOL, 'list', table], stdout=slave, stderr=subprocess.DEVNULL, timeout=60)
            os.close(slave)
            shown = b''
            try:
                while chunk := terminal.read(4096):
                    shown += chunk
            except OSError:
                pass  # the terminal's other end is closed
        self.assertEqual(done.returncode, 0)
        rows = shown.decode().splitlines()
        self.assertTrue(all(len(row) <= 40 for row in rows), rows)
        self.assertTrue(rows[2].endswith('1234567.25') and rows[3].endswith('-1.00'), rows)
        self.assertIn('\u2026', rows[3])

    def test_recno_ties_csv_and_json_rows_to_their_records(self):
        table = os.path.join(INTEROP, 'XB.DBF')
        index = os.path.join(INTEROP, 'XBNAME.NDX')
        rows = self.json_rows(table, '--where', 'NAME=RPSDJIQEML', '--index', index, '--recno')
        self.assertEqual(list(rows[0])[0], '_recno')
        every = self.json_rows(table, '--deleted', '--recno')
        self.assertEqual([r['_recno'] for r in every], list(range(1, 401)))
        for row in rows:
            self.assertEqual(every[row['_recno'] - 1], dict(row, _deleted=False))
        _, out, _ = run('list', table, '--csv', '--recno', '--fields', 'NAME', check=0)
        self.assertEqual(out.splitlines()[:2], ['_recno,NAME', f'1,{every[0]["NAME"]}'])
        copy = self.path('copy.dbf')
        run('create', copy, 'NAME C(10)', check=0)
        run('import', copy, self.write('in.csv', out), check=0)  # the numbers are not stored
        self.assertEqual(len(self.json_rows(copy)), 398)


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

    def test_a_table_in_a_directory_named_like_a_table_keeps_its_memo_file_beside_it(self):
        # A ".DBF" in the directory's name names no memo file beside the
        # directory: old.dbt there is another table's, and stays as it was.
        os.mkdir(self.path('old.dbf.d'))
        other = self.write('old.dbt', b'another table\x1a')
        table = self.path('old.dbf.d/new.dbf')
        run('create', table, 'NAME C(4), NOTES M', check=0)
        self.write('rows.csv', 'NAME,NOTES\nab,its own text\n')
        run('import', table, self.path('rows.csv'), check=0)
        self.assertTrue(os.path.exists(self.path('old.dbf.d/new.dbt')))
        self.assertEqual(self.json_rows(table), [{'NAME': 'ab', 'NOTES': 'its own text'}])
        run('check', table, check=0)
        self.assertEqual(file_bytes(other), b'another table\x1a')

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

    def test_every_structure_the_format_holds_can_be_made(self):
        with open(os.path.join(INTEROP, '..', 'value_cases.json'), encoding='utf-8') as f:
            cases = json.load(f)['fieldlists']
        for case in cases:
            with self.subTest(fields=case['fields']):
                table = self.path('made.dbf')
                status, _, err = run('create', table, case['fields'], '--force')
                if case.get('refused'):
                    self.assertEqual(status, 2, err)
                    self.assertFalse(os.path.exists(table))
                    continue
                self.assertEqual(status, 0, err)
                data = file_bytes(table)
                descriptors = [struct.unpack_from('<11sc4xBB', data, 32 + 32 * i) for i in range(len(case['stored']))]
                self.assertEqual([[n.rstrip(b'\0').decode(), t.decode(), w, d] for n, t, w, d in descriptors],
                                 case['stored'])
                os.remove(table)
        table = self.path('wide.dbf')
        run('create', table, 'area F(19,11), pop N(24,15), big N(255,0), text C(255), r F(20)', check=0)
        run('import', table, self.write('in.csv', 'area,pop,big\n1.5E+03,0.000000000000001,' + '9' * 255 + '\n'),
            check=0)
        row = self.json_rows(table)[0]
        self.assertEqual((row['AREA'], row['POP']), (1500, 1e-15))
        self.assertEqual(json.loads(run('list', table, '--json', '--fields', 'big', check=0)[1])['BIG'],
                         int('9' * 255))

    def test_encoding_names_as_python_writes_them_are_taken(self):
        cases = [('latin-1', 'LATIN1'), ('utf-8', 'UTF-8'), ('utf_8', 'UTF-8'), ('cp-1252', 'CP1252'),
                 ('windows_1252', 'CP1252'), ('iso8859_15', 'ISO8859-15'), ('mac_roman', 'MACINTOSH'),
                 ('ANSI 1251', 'CP1251'), ('850', 'CP850')]
        for name, known in cases:
            with self.subTest(name=name):
                table = self.path('t.dbf')
                run('create', table, 'A C(1)', '--encoding', name, '--force', check=0)
                self.assertEqual(file_bytes(self.path('t.cpg')), known.encode() + b'\n')
                self.assertIn(f'text is read as {known}', run('info', table, '--encoding', name, check=0)[1])

    def test_bad_field_lists_are_refused_with_the_item_named(self):
        cases = [('', 'no fields'), ('NAME', 'type letter'), ('NAME C', 'width from 1 to 255'),
                 ('NAME C(256)', 'width from 1 to 255'), ('A N(5,4)', 'decimals'), ('A N(256)', 'width from 1 to 255'),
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

    def test_perl_xbase_reads_an_imported_table_with_its_memos(self):
        if subprocess.run(['perl', '-MXBase', '-e1'], capture_output=True).returncode != 0:
            self.skipTest('Perl XBase (libdbd-xbase-perl) is not installed')
        table = self.path('people.dbf')
        run('create', table, PEOPLE_FIELDS, check=0)
        long_memo = 'x' * 1500
        run('import', table, self.write('in.csv', f'NAME,BORN,AMOUNT,ACTIVE,NOTES,_deleted\n'
                                                  f'Ann,1999-12-31,-12.5,T,{long_memo},\nBo,,7,F,short,*\n'), check=0)
        script = ('use XBase; my $t = XBase->new($ARGV[0]) or die XBase->errstr; '
                  'for my $i (0 .. $t->last_record) { my @r = $t->get_record($i); '
                  'print join("|", map { defined $_ ? $_ : "" } @r), "\n" }')
        out = subprocess.run(['perl', '-e', script, table], capture_output=True, text=True, check=True).stdout
        self.assertEqual(out.splitlines(), [f'0|Ann|19991231|-12.5|1|{long_memo}', '1|Bo||7|0|short'])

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
                 ('NOTES\n' + 'y' * 32767 + '\n', 'at most 32766 can be written (and carried by a pack)'),
                 ('NAME\nok\n"open\n', 'line 3, field 1: a quoted field is not closed'),
                 ('NAME,NOTES\nx,"ab"c\n', 'line 2, field 2: text follows the closing quote of a quoted field'),
                 ('_deleted\nperhaps\n', 'line 2, field _deleted: "perhaps" is not a deletion mark'),
                 ('', 'is empty')]
        for text, message in cases:
            with self.subTest(message=message):
                status, _, err = run('import', table, self.write('bad.csv', text))
                self.assertEqual(status, 1, err)
                self.assertIn(message, err)
                self.assertIn('nothing was imported', err)
                self.assertEqual((file_bytes(table), file_bytes(self.path('people.dbt'))), before)

    def test_quotes_inside_unquoted_fields_are_text_as_python_reads_them(self):
        table = self.path('t.dbf')
        run('create', table, 'NAME C(20), NOTES M', check=0)
        text = 'NAME,NOTES\r\nCarl "K",say "hi"\r\n"a, ""b""",x""y\r\nend",x\rlast,\r\n'
        run('import', table, self.write('in.csv', text), check=0)
        expected = [dict(zip(['NAME', 'NOTES'], r)) for r in list(csv.reader(io.StringIO(text, newline='')))[1:]]
        got = self.json_rows(table)
        self.assertEqual([r['NAME'] for r in got], [r['NAME'] for r in expected])
        self.assertEqual([r['NOTES'] or '' for r in got], [r['NOTES'] for r in expected])

    def test_listed_escapes_import_back_as_the_bytes_stored(self):
        values = [b'a\x82b', b'C:\\x41', b'end\\', b'\\\x82', b'\\x5C', b'\\x4', b'\\xab', b'\x81\xe9']
        fields = [('NAME', 'C', 8, 0)]
        for encoding in ('raw', 'cp1252'):
            with self.subTest(encoding=encoding):
                source = make_dbf(self.path('src.dbf'), fields, [[v] for v in values])
                _, listed, _ = run('list', source, '--csv', '--encoding', encoding, check=0)
                self.assertIn('C:\\x5Cx41', listed)
                copy = make_dbf(self.path('copy.dbf'), fields, [])
                _, out, _ = run('import', copy, self.write('in.csv', listed), '--encoding', encoding, check=0)
                self.assertIn('records held \\xNN escapes in their texts, stored as the bytes they name', out)
                header = 32 + 32 + 1
                self.assertEqual(file_bytes(copy)[header:], file_bytes(source)[header:])

    def test_the_longest_memo_text_imported_survives_a_pack_that_copies_memo_texts(self):
        table = self.path('t.dbf')
        run('create', table, 'NAME C(4), NOTES M', check=0)
        long_text = 'z' * 32766
        run('import', table, self.write('in.csv', f'NAME,NOTES,_deleted\ngone,x,*\nkept,{long_text},\n'), check=0)
        _, out, _ = run('pack', table, '--memo', check=0)
        self.assertIn('1 records kept', out)
        self.assertEqual(self.json_rows(table), [{'NAME': 'kept', 'NOTES': long_text}])

    def test_a_failed_append_puts_table_and_memo_file_back(self):
        table = self.new_people()
        run('import', table, self.write('first.csv', 'NAME,NOTES\nkept,a memo\n'), check=0)
        before = (file_bytes(table), file_bytes(self.path('people.dbt')))
        rows = ''.join(f'row {i},nnn\n' for i in range(40))
        # The memo file may grow by some blocks only: an append then fails
        # in the middle of the import.  Short texts, a block each in the memo
        # file, keep the import's scratch file of built records below the
        # limit.
        status, _, err = run('import', table, self.write('many.csv', 'NAME,NOTES\n' + rows),
                             limit_file_size=len(before[1]) + 8 * 512)
        self.assertEqual(status, 1)
        self.assertIn('nothing was imported', err)
        self.assertEqual((file_bytes(table), file_bytes(self.path('people.dbt'))), before)

    def test_a_table_open_elsewhere_is_written_shared_and_standard_error_says_so(self):
        table = self.path('t.dbf')
        run('create', table, 'NAME C(20)', check=0)
        many = self.write('many.csv', 'NAME\n' + ''.join(f'{"n" * 15}{i:05d}\n' for i in range(20000)))
        _, out, err = run('import', table, many, check=0)
        self.assertEqual(err, '')  # alone: exclusive, silently
        ndx = self.path('t.ndx')
        # A listing whose output nobody reads keeps the table open.
        holder = subprocess.Popen([TOOL, 'list', table, '--csv'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        holder.stdout.readline()
        cases = [(('import', table, self.write('one.csv', 'NAME\nlast\n')), 'the import shares it'),
                 (('index', 'create', table, ndx, 'NAME'), 'the index build shares it'),
                 (('index', 'rebuild', table, ndx), 'the index rebuild shares it')]
        for args, note in cases:
            with self.subTest(command=args[0]):
                _, _, err = run(*args, check=0)
                self.assertEqual(err, f'tblkit: {table} is open elsewhere: {note} (slower)\n')
        holder.kill()
        holder.wait()
        holder.stdout.close()
        self.assertEqual(self.json_rows(table)[-1], {'NAME': 'last'})
        _, out, _ = run('seek', table, ndx, 'last', '--json', check=0)
        self.assertEqual(out, '{"NAME":"last"}\n')

    def test_indexes_given_are_rebuilt_as_part_of_the_import(self):
        table = self.path('t.dbf')
        run('create', table, 'NAME C(10)', check=0)
        run('import', table, self.write('first.csv', 'NAME\n' + ''.join(f'K{i:03d}\n' for i in range(10))), check=0)
        short, long = self.path('short.ndx'), self.path('long.ndx')
        run('index', 'create', table, short, 'NAME', check=0)
        run('index', 'create', table, long, '+'.join(['NAME'] * 10), check=0)  # 100-byte keys, 4 a page
        rows = self.write('more.csv', 'NAME\n' + ''.join(f'A{i:03d}\n' for i in range(300)))
        before = {p: file_bytes(p) for p in (table, short, long)}
        # The long keys' index outgrows what the process may write: its
        # rebuild fails after every record was appended.
        status, _, err = run('import', table, rows, '--index', short, '--index', long, limit_file_size=20000)
        self.assertEqual(status, 1)
        self.assertIn('long.ndx: cannot be rebuilt', err)
        self.assertIn('nothing was imported', err)
        self.assertEqual({p: file_bytes(p) for p in before}, before)
        run('import', table, rows, '--index', short, '--index', long, check=0)
        run('check', table, short, long, check=0)

    def test_rows_may_come_from_standard_input(self):
        table = self.path('t.dbf')
        run('create', table, 'NAME C(8), BORN D', check=0)
        _, out, _ = run('import', table, '-', stdin=b'NAME,BORN\nann,2001-02-03\nbo,\n', check=0)
        self.assertIn('2 records imported', out)
        self.assertEqual(self.json_rows(table), [{'NAME': 'ann', 'BORN': '2001-02-03'}, {'NAME': 'bo', 'BORN': None}])
        status, _, err = run('import', table, '-', stdin=b'NAME,BORN\nok,\nbad,2001-02-30\n')
        self.assertEqual(status, 1)
        self.assertIn('standard input: line 3, field BORN', err)
        self.assertEqual(len(self.json_rows(table)), 2)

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


def ndx_pages(path):
    """The pages of an index file: (header fields, {page: (entries, continuation)})."""
    data = file_bytes(path)
    root, count = struct.unpack_from('<ii', data, 0)
    key_length = struct.unpack_from('<H', data, 12)[0]
    stride = key_length + 8
    pages = {}
    for number in range(1, len(data) // 512):
        page = data[number * 512:(number + 1) * 512]
        n = struct.unpack_from('<i', page, 0)[0]
        entries = [struct.unpack_from(f'<ii{key_length}s', page, 4 + i * stride) for i in range(n)]
        pages[number] = (entries, struct.unpack_from('<i', page, 4 + n * stride)[0])
    return root, key_length, pages


def chain_index(path, keys, expression='NAME'):
    """An index on character keys grown as older key maintenance grew them
    under rising keys: a chain of interior pages, each with one entry over a
    leaf of one key and a continuation to the next, the last key's leaf at
    the bottom; len(keys) levels deep.  Key i belongs to record i + 1."""
    n, length = len(keys) - 1, len(keys[0])
    stride = length + 8
    header = bytearray(512)
    struct.pack_into('<iiiHHHI', header, 0, 1, 2 * n + 2, 0, length, 504 // stride, 0, stride)
    header[24:24 + len(expression)] = expression.encode()
    pages = [bytes(header)]
    for i in range(1, n + 1):  # interior page i over leaf n + i
        page = bytearray(512)
        struct.pack_into(f'<iii{length}si', page, 0, 1, n + i, 0, keys[i - 1], i + 1 if i < n else 2 * n + 1)
        pages.append(bytes(page))
    for i in range(1, n + 2):
        page = bytearray(512)
        struct.pack_into(f'<iii{length}s', page, 0, 1, 0, i, keys[i - 1])
        pages.append(bytes(page))
    with open(path, 'wb') as f:
        f.write(b''.join(pages))
    return path


def patch(path, offset, data):
    with open(path, 'r+b') as f:
        f.seek(offset)
        f.write(data)


class IndexedTableTest(ToolTest):
    """A table made by the tool with 60 records, memo texts, and indexes on
    NAME (three leaves under one interior page), AMOUNT and BORN."""
    RECORDS = 60

    def setUp(self):
        super().setUp()
        self.table = self.path('t.dbf')
        run('create', self.table, 'NAME C(10), BORN D, AMOUNT N(8,2), ACTIVE L, NOTES M', check=0)
        rows = ''.join(f'N{(i * 37) % 61:03d},{1950 + i}-0{1 + i % 9}-1{i % 10},{i * 1.25 - 30:.2f},'
                       f'{"TF"[i % 2]},memo {i}\n' for i in range(1, self.RECORDS + 1))
        run('import', self.table, self.write('rows.csv', 'NAME,BORN,AMOUNT,ACTIVE,NOTES\n' + rows), check=0)
        self.name_ndx, self.amount_ndx, self.born_ndx = (self.path(n) for n in ('name.ndx', 'amt.ndx', 'born.ndx'))
        for ndx, expression in ((self.name_ndx, 'NAME'), (self.amount_ndx, 'AMOUNT'), (self.born_ndx, 'BORN')):
            run('index', 'create', self.table, ndx, expression, check=0)

    def record_offset(self, record, field_offset=0):
        header_length, record_length = struct.unpack_from('<HH', file_bytes(self.table), 8)
        return header_length + (record - 1) * record_length + field_offset


class Index(IndexedTableTest):
    def test_list_in_key_order_and_seek_by_each_key_type(self):
        rows = self.json_rows(self.table, '--index', self.name_ndx)
        self.assertEqual([r['NAME'] for r in rows], sorted(r['NAME'] for r in rows))
        self.assertEqual(len(rows), self.RECORDS)
        amounts = [r['AMOUNT'] for r in self.json_rows(self.table, '--index', self.amount_ndx)]
        self.assertEqual(amounts, sorted(amounts))
        dates = [r['BORN'] for r in self.json_rows(self.table, '--index', self.born_ndx)]
        self.assertEqual(dates, sorted(dates))
        # Record i holds the name N(37 i mod 61), so N037 is record 1.
        cases = [(self.name_ndx, 'N037', ['N037']), (self.name_ndx, 'N00', [f'N00{i}' for i in range(1, 10)]),
                 (self.amount_ndx, '-28.75', ['N037']), (self.born_ndx, '19510211', ['N037']),
                 (self.born_ndx, '1951-02-11', ['N037'])]
        for ndx, key, names in cases:
            with self.subTest(key=key):
                _, out, _ = run('seek', self.table, ndx, key, '--json', check=0)
                self.assertEqual([json.loads(line)['NAME'] for line in out.splitlines()], names)
        for ndx, key in ((self.name_ndx, 'ZZZ'), (self.amount_ndx, '1000'), (self.born_ndx, '20991231')):
            status, _, err = run('seek', self.table, ndx, key)
            self.assertEqual(status, 1)
            self.assertIn('no key ' + key, err)
        self.assertEqual(run('seek', self.table, self.born_ndx, '19511340')[0], 2)

    def test_where_by_index_and_by_scan_find_the_same_records(self):
        xb, name_ndx = os.path.join(INTEROP, 'XB.DBF'), os.path.join(INTEROP, 'XBNAME.NDX')
        scanned = self.json_rows(xb, '--where', 'NAME=RPSDJIQEML')
        self.assertEqual(len(scanned), 8)
        self.assertEqual(self.json_rows(xb, '--where', 'name=RPSDJIQEML', '--index', name_ndx), scanned)
        self.assertEqual(len(self.json_rows(xb, '--where', 'NAME=RPSDJIQEML', '--deleted')), 9)
        self.assertEqual(self.json_rows(xb, '--where', 'NAME=RPSDJIQEM'), [])
        for where, ndx in (('AMOUNT=-28.75', self.amount_ndx), ('BORN=1951-02-11', self.born_ndx)):
            with self.subTest(where=where):
                self.assertEqual([r['NAME'] for r in self.json_rows(self.table, '--where', where, '--index', ndx)],
                                 ['N037'])
                self.assertEqual([r['NAME'] for r in self.json_rows(self.table, '--where', where)], ['N037'])
        self.assertEqual(len(self.json_rows(self.table, '--where', 'ACTIVE=T', '--index', self.name_ndx)), 30)
        for where in ('NOPE=1', 'AMOUNT=abc', 'BORN=2020-13-01', 'NOTES=x', 'NAME'):
            with self.subTest(where=where):
                self.assertEqual(run('list', self.table, '--where', where)[0], 2)

    def test_create_refuses_bad_expressions_and_existing_files(self):
        status, _, err = run('index', 'create', self.table, self.path('x.ndx'), 'NOSUCH+1')
        self.assertEqual(status, 1)
        self.assertIn('does not compile', err)
        self.assertEqual(run('index', 'create', self.table, self.name_ndx, 'NAME')[0], 2)
        run('index', 'create', self.table, self.name_ndx, 'UPPER(NAME)', '--force', check=0)
        self.assertRegex(run('info', self.table, '--index', self.name_ndx, check=0)[1], r'key +UPPER\(NAME\)')

    def test_rebuild_brings_indexes_up_to_date_after_an_import(self):
        run('import', self.table, self.write('more.csv', 'NAME,AMOUNT\nA000,-99\n'), check=0)
        status, out, _ = run('check', self.table, self.name_ndx, self.amount_ndx)
        self.assertEqual(status, 1)
        self.assertIn(f'record {self.RECORDS + 1} has no entry', out)
        run('index', 'rebuild', self.table, self.name_ndx, self.amount_ndx, check=0)
        run('check', self.table, self.name_ndx, self.amount_ndx, check=0)
        self.assertEqual(self.json_rows(self.table, '--index', self.name_ndx)[0]['NAME'], 'A000')


class Check(IndexedTableTest):
    def test_every_good_table_and_index_passes(self):
        goods = [(os.path.join(INTEROP, 'XB.DBF'), os.path.join(INTEROP, 'XBNAME.NDX'),
                  os.path.join(INTEROP, 'XBAMT.NDX')),
                 (os.path.join(INTEROP, 'PEOPLE.DBF'),), (os.path.join(INTEROP, 'perl.dbf'),),
                 (os.path.join(INTEROP, 'SHAPELIB.dbf'),), (os.path.join(SAMPLE, 'SAMPLE.DBF'),),
                 (self.table, self.name_ndx, self.amount_ndx, self.born_ndx)]
        for files in goods:
            with self.subTest(table=os.path.basename(files[0])):
                status, out, _ = run('check', *files)
                self.assertEqual(status, 0, out)
                self.assertEqual(out.count('no faults'), len(files))

    def test_a_date_index_with_character_keys_is_reported_and_repaired(self):
        table = self.copy_fixture('XB.DBF', 'XBBORN.NDX')
        status, out, _ = run('check', table, self.path('XBBORN.NDX'))
        self.assertEqual(status, 1)
        self.assertIn('holds character keys of 8 bytes, the key expression gives numeric keys', out)
        status, out, _ = run('check', table, self.path('XBBORN.NDX'), '--repair')
        self.assertEqual(status, 0, out)
        self.assertIn('repair: rebuilding', out)
        run('check', table, self.path('XBBORN.NDX'), check=0)

    def planted_table_faults(self):
        count = self.RECORDS
        notes = 1 + 10 + 8 + 8 + 1  # the NOTES field's offset in the record
        dbt = self.path('t.dbt')
        return [
            ('record count beyond the file', lambda: patch(self.table, 4, struct.pack('<i', count + 2)),
             f'the header counts {count + 2} records'),
            ('bytes after the records', lambda: patch(self.table, len(file_bytes(self.table)), b'x' * 100),
             'bytes beyond its records'),
            ('deletion byte', lambda: patch(self.table, self.record_offset(5), b'X'),
             'record 5: deletion byte "X" is neither blank nor *'),
            ('number', lambda: patch(self.table, self.record_offset(7, 19), b' 12abc  '),
             'record 7, field AMOUNT: " 12abc  " is not a number'),
            ('date', lambda: patch(self.table, self.record_offset(8, 11), b'20201340'),
             'record 8, field BORN: "20201340" is not a date'),
            ('logical', lambda: patch(self.table, self.record_offset(9, 27), b'Q'),
             'record 9, field ACTIVE: "Q" is not a logical value'),
            ('memo block not allocated', lambda: patch(self.table, self.record_offset(10, notes), b'      9999'),
             'record 10, field NOTES: memo block 9999 is not allocated'),
            ('memo pointer', lambda: patch(self.table, self.record_offset(11, notes), b'abc       '),
             'record 11, field NOTES: "abc       " is not a memo block number'),
            ('memo not terminated', lambda: os.truncate(dbt, len(file_bytes(dbt)) - 5),
             f'record {count}, field NOTES: the text of memo block {count} is not ended by 0x1A'),
            ('record length', lambda: patch(self.table, 10, struct.pack('<H', 40)),
             'the header gives records of 40 bytes, the fields add up to 38'),
            ('descriptor terminator', lambda: patch(self.table, 32 + 5 * 32, b'X'),
             'the field descriptors are not ended by 0x0D at byte 192'),
            ('memo block past the end', lambda: os.truncate(dbt, count * 512 - 100),
             f'record {count}, field NOTES: memo block {count} lies beyond the end'),
        ]

    def planted_index_faults(self):
        root, key_length, pages = ndx_pages(self.name_ndx)
        stride = key_length + 8
        leaves = [n for n, (entries, _) in pages.items() if entries and entries[0][0] == 0]
        leaf = leaves[0]
        entries = pages[leaf][0]

        def entry_offset(page, i):
            return page * 512 + 4 + i * stride

        def swap_keys():
            patch(self.name_ndx, entry_offset(leaf, 0) + 8, entries[1][2])
            patch(self.name_ndx, entry_offset(leaf, 1) + 8, entries[0][2])
        first_name = entries[0][2].decode().rstrip()
        first_record = entries[0][1]
        return [
            ('keys out of order', swap_keys, 'keys out of order'),
            ('missing entry', lambda: patch(self.name_ndx, leaf * 512, struct.pack('<i', len(entries) - 1)),
             f'record {entries[-1][1]} has no entry'),
            ('entry twice', lambda: patch(self.name_ndx, entry_offset(leaf, 1) + 4, struct.pack('<i', first_record)),
             f'record {first_record} has more than one entry'),
            ('record beyond the table', lambda: patch(self.name_ndx, entry_offset(leaf, 1) + 4, struct.pack('<i', 999)),
             'record 999 is beyond the table'),
            ('stale key', lambda: patch(self.table, self.record_offset(first_record, 1), b'ZZZZ'),
             f'record {first_record}: the entry on page {leaf} holds the key "{first_name.ljust(10)}", '
             f'the record gives "ZZZZ{first_name[4:].ljust(6)}" now'),
            ('child outside the file', lambda: patch(self.name_ndx, entry_offset(root, 0), struct.pack('<i', 999)),
             'page 999 lies outside the file'),
            ('circle', lambda: patch(self.name_ndx, entry_offset(root, 1), struct.pack('<i', root)),
             f'page {root} is reached twice'),
            ('interior key below its subtree', lambda: patch(self.name_ndx, entry_offset(root, 0) + 8, b'A' * 10),
             'is below the key'),
            ('page count', lambda: patch(self.name_ndx, 4, struct.pack('<i', 99)), 'the header counts 99 pages'),
            ('root page', lambda: patch(self.name_ndx, 0, struct.pack('<i', 0)), 'the root page 0 is not a page'),
            ('expression', lambda: patch(self.name_ndx, 24, b'NOSUCH\0'), 'gives no key for this table'),
            ('key length', lambda: patch(self.name_ndx, 12, struct.pack('<H', 200)), 'key length of 200'),
            ('keys a page', lambda: patch(self.name_ndx, 14, struct.pack('<H', 60)), "60 keys a page of 18 bytes"),
            ('key type', lambda: patch(self.name_ndx, 16, struct.pack('<H', 5)), 'key type 5'),
            ('leaf with a continuation', lambda: patch(self.name_ndx, entry_offset(leaf, len(entries)),
                                                       struct.pack('<i', root)),
             f'page {leaf}: a leaf with a continuation'),
            ('record in an interior entry', lambda: patch(self.name_ndx, entry_offset(root, 1) + 4, struct.pack('<i', 5)),
             f'page {root}, entry 2: not an interior entry'),
        ]

    def test_a_planted_fault_of_each_kind_is_found(self):
        originals = {p: file_bytes(p) for p in (self.table, self.path('t.dbt'), self.name_ndx)}
        for name, plant, message in self.planted_table_faults() + self.planted_index_faults():
            with self.subTest(fault=name):
                for path, data in originals.items():
                    self.write(os.path.basename(path), data)
                run('check', self.table, self.name_ndx, check=0)
                plant()
                status, out, err = run('check', self.table, self.name_ndx)
                self.assertEqual(status, 1, out + err)
                self.assertIn(message, out)

    def test_a_deep_index_is_walked_whole_and_noted_as_deep(self):
        names = [f'K{i:06d}'.ljust(10).encode() for i in range(1, 2502)]
        table = make_dbf(self.path('deep.dbf'), [('NAME', 'C', 10, 0)], [[n] for n in names])
        ndx = chain_index(self.path('deep.ndx'), names)
        status, out, _ = run('check', table, ndx)
        self.assertEqual(status, 0, out[-2000:])
        self.assertIn('2501 entries, depth 2501, 5002 pages: no faults, 1 note(s)', out)
        self.assertRegex(out, r'note: the tree is 2501 levels deep, where one built anew is \d: every search')
        self.assertIn(f'"tblkit index rebuild {table} {ndx}" makes it shallow', out)
        _, out, _ = run('list', table, '--index', ndx, '--csv', check=0)
        self.assertEqual(out.split('\r\n')[1:-1], [n.decode().strip() for n in names])
        run('index', 'rebuild', table, ndx, check=0)
        _, out, _ = run('check', table, ndx, check=0)
        self.assertIn('2501 entries, depth', out)
        self.assertNotIn('note', out)

    def test_a_damaged_page_count_does_not_make_a_walk_endless(self):
        # Record 3's key changed behind the index: reading its memo text
        # moves the index back to the first key, over and over.
        patch(self.table, self.record_offset(3, 1), b'A000')
        patch(self.name_ndx, 4, struct.pack('<i', 0x7FFFFFFF))
        try:
            done = subprocess.run([TOOL, 'list', self.table, '--index', self.name_ndx, '--csv'],
                                  capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            self.fail('the walk did not end')
        if done.returncode != 0:
            self.assertEqual(done.returncode, 1)
            self.assertIn('the walk in key order does not end', done.stderr)

    def test_repair_rebuilds_damaged_indexes_and_says_so(self):
        _, key_length, pages = ndx_pages(self.name_ndx)
        leaf = next(n for n, (entries, _) in pages.items() if entries and entries[0][0] == 0)
        patch(self.name_ndx, leaf * 512, struct.pack('<i', 1))
        before = file_bytes(self.table)
        status, out, _ = run('check', self.table, self.name_ndx, self.amount_ndx, '--repair')
        self.assertEqual(status, 0, out)
        self.assertIn(f'repair: rebuilding {self.name_ndx} from {self.table} on the key NAME', out)
        self.assertNotIn('rebuilding ' + self.amount_ndx, out)
        self.assertEqual(file_bytes(self.table), before)
        run('check', self.table, self.name_ndx, check=0)
        # A fault of the table itself is reported, not repaired.
        patch(self.table, self.record_offset(5), b'X')
        patch(self.name_ndx, 24, b'NOSUCH\0')
        status, out, _ = run('check', self.table, self.name_ndx, '--repair')
        self.assertEqual(status, 1)
        self.assertIn('cannot be rebuilt', out)
        self.assertIn('deletion byte', out)

    def test_damaged_files_never_make_check_or_list_crash(self):
        import random
        rng = random.Random(1999)
        files = {p: file_bytes(p) for p in (self.table, self.path('t.dbt'), self.name_ndx, self.born_ndx)}
        for round_number in range(60):
            target = rng.choice(sorted(files))
            data = bytearray(files[target])
            for _ in range(rng.randint(1, 12)):
                at = rng.randrange(len(data))
                data[at] = rng.randrange(256) if rng.random() < 0.7 else data[at] ^ (1 << rng.randrange(8))
            if rng.random() < 0.2:
                data = data[:rng.randrange(len(data))]
            for path, original in files.items():
                self.write(os.path.basename(path), bytes(data) if path == target else original)
            for args in (('check', self.table, self.name_ndx, self.born_ndx),
                         ('list', self.table, '--index', self.name_ndx, '--json'),
                         ('seek', self.table, self.born_ndx, '19510211')):
                with self.subTest(round=round_number, file=os.path.basename(target), command=args[0]):
                    status, _, err = run(*args)
                    self.assertIn(status, (0, 1), err)
                    self.assertNotIn('Sanitizer', err)
                    self.assertNotIn('runtime error', err)

    def test_check_and_export_wait_for_the_table_lock_of_another_process(self):
        import glob
        libraries = glob.glob(os.path.join(os.path.dirname(TOOL), '..', 'lib*', '**', 'libTBLKIT32.so.1'),
                              recursive=True)
        if not libraries:
            self.skipTest('the installed library is not found')
        holder = ('import ctypes, sys\n'
                  'lib = ctypes.CDLL(sys.argv[1])\n'
                  'lib.DbfOpen.restype = ctypes.c_void_p\n'
                  'status = ctypes.c_int16()\n'
                  'table = lib.DbfOpen(sys.argv[2].encode(), 1, ctypes.byref(status))\n'
                  'locked = table and lib.DbfLock(ctypes.c_void_p(table), 0) == 0\n'
                  'print("locked" if locked else "not locked", flush=True)\n'
                  'sys.stdin.read()\n')
        process = subprocess.Popen([sys.executable, '-c', holder, libraries[0], self.table], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(process.wait)
        self.addCleanup(process.stdin.close)
        if process.stdout.readline().strip() != 'locked':
            self.skipTest('the library cannot be loaded into python here (a sanitizer build)')
        for args in (('check', self.table), ('export', self.table, '--sqlite', self.path('x.sqlite'))):
            with self.subTest(command=args[0]):
                status, out, err = run(*args)
                self.assertEqual(status, 1)
                self.assertIn('cannot be locked', out + err)
        self.assertFalse(os.path.exists(self.path('x.sqlite')))

    def test_a_table_the_library_refuses_is_a_fault_and_its_header_is_examined(self):
        sample = file_bytes(os.path.join(SAMPLE, 'SAMPLE.DBF'))
        cases = [(b'junk', 'shorter than a table header'),
                 (b'\x04' + sample[1:], 'the version byte 0x04 is not a table'),
                 (sample[:8] + struct.pack('<H', 32767) + sample[10:], 'the header length 32767 does not fit'),
                 (sample[:10] + struct.pack('<H', 16) + sample[12:], 'records of 16 bytes, the fields add up to 41')]
        for data, message in cases:
            with self.subTest(message=message):
                status, out, _ = run('check', self.write('bad.dbf', data))
                self.assertEqual(status, 1)
                self.assertIn('cannot be checked', out)
                self.assertIn(message, out)


class Pack(ToolTest):
    @unittest.skipIf(dbf is None, 'python3-dbf is not installed')
    def test_marked_records_go_and_memo_texts_stay_with_their_records(self):
        table = self.copy_fixture('PEOPLE.DBF', 'PEOPLE.DBT')
        kept = self.json_rows(table)
        memo_before = file_bytes(self.path('PEOPLE.DBT'))
        _, out, _ = run('pack', table, check=0)
        self.assertIn('5 records kept, 1 marked deleted removed', out)
        self.assertEqual(file_bytes(self.path('PEOPLE.DBT')), memo_before)
        self.assertEqual(self.json_rows(table, '--deleted'), [dict(_deleted=False, **r) for r in kept])
        run('pack', table, '--memo', check=0)
        self.assertLess(len(file_bytes(self.path('PEOPLE.DBT'))), len(memo_before))
        run('check', table, check=0)
        t = dbf.Table(table)
        t.open()
        self.assertEqual([r.name.rstrip() for r in t], ['ADAMS', 'BAKER', 'DAVIS', 'evans', 'FOSTER'])
        self.assertEqual(len(t[0].notes), 714)
        t.close()

    def test_indexes_given_are_rebuilt_for_the_new_record_numbers(self):
        table = self.copy_fixture('XB.DBF', 'XBNAME.NDX')
        ndx = self.path('XBNAME.NDX')
        _, out, _ = run('pack', table, '--index', ndx, check=0)
        self.assertIn('398 records kept, 2 marked deleted removed', out)
        self.assertIn(ndx + ': rebuilt', out)
        run('check', table, ndx, check=0)
        self.assertEqual(len(self.json_rows(table, '--where', 'NAME=RPSDJIQEML', '--index', ndx)), 8)

    def test_a_pack_that_cannot_run_says_why_and_changes_nothing(self):
        table = self.copy_fixture('XB.DBF')
        before = file_bytes(table)
        status, _, err = run('pack', table, '--index', self.path('none.ndx'))
        self.assertEqual(status, 1)
        self.assertIn('none.ndx: does not exist', err)
        self.assertEqual(file_bytes(table), before)
        status, _, err = run('pack', self.path('missing.dbf'))
        self.assertEqual(status, 1)
        self.assertIn('not found', err)


class Usage(ToolTest):
    SUBCOMMANDS = ['info', 'list', 'create', 'import', 'export', 'seek', 'index', 'check', 'pack']

    def test_every_subcommand_has_help(self):
        for command in self.SUBCOMMANDS:
            with self.subTest(command=command):
                status, out, _ = run(command, '--help')
                self.assertEqual(status, 0)
                self.assertIn('tblkit ' + command, out)
        for command in ('create', 'rebuild'):
            status, out, _ = run('index', command, '--help')
            self.assertEqual(status, 0)
            self.assertIn('NDX', out)
        status, out, _ = run('--help')
        self.assertEqual(status, 0)
        for command in self.SUBCOMMANDS:
            self.assertIn(command, out)

    def test_progress_bar_only_on_a_terminal(self):
        import pty
        table = self.path('t.dbf')
        run('create', table, 'NAME C(8)', check=0)
        rows = self.write('rows.csv', 'NAME\n' + ''.join(f'R{i}\n' for i in range(1500)))
        status, _, err = run('import', table, rows)
        self.assertEqual((status, err), (0, ''))
        master, slave = pty.openpty()
        with os.fdopen(master, 'rb', buffering=0) as terminal:
            done = subprocess.run([TOOL, 'import', table, rows], stdout=subprocess.DEVNULL, stderr=slave, timeout=60)
            os.close(slave)
            shown = b''
            try:
                while chunk := terminal.read(4096):
                    shown += chunk
            except OSError:
                pass  # the terminal's other end is closed
        self.assertEqual(done.returncode, 0)
        self.assertIn(b'import [', shown)
        self.assertIn(b'100%', shown)

    def test_bad_usage_exits_2(self):
        for args in ([], ['frobnicate'], ['list'], ['list', 'a.dbf', '--csv', '--json'], ['info', 'a.dbf', '--nope']):
            with self.subTest(args=args):
                self.assertEqual(run(*args)[0], 2)


class RealWorld(ToolTest):
    """Tables as other writers leave them, made here byte by byte."""
    def shape_table(self, name='shape.dbf'):
        return make_dbf(self.path(name), SHAPE_FIELDS, SHAPE_ROWS)

    def test_stored_values_read_as_the_shared_table_of_cases_says(self):
        import decimal
        with open(os.path.join(INTEROP, '..', 'value_cases.json'), encoding='utf-8') as f:
            cases = json.load(f)

        def listed(field, stored, *args):
            table = make_dbf(self.path('v.dbf'), [field, ('Z', 'C', 1, 0)], [[stored.encode('latin-1'), 'z']])
            _, out, _ = run('list', table, '--json', *args, check=0)
            row = json.loads(out, parse_float=decimal.Decimal)
            self.assertEqual(row.pop('Z'), 'z')
            _, out, _ = run('list', table, '--csv', *args, check=0)
            return row['V'], out.split('\r\n')[1][:-2]  # without ",z"
        for case in (c for c in cases['decode'] if c.get('tool', True)):
            with self.subTest(field=case['type'], stored=case['stored']):
                cell, csv_cell = listed(('V', case['type'], case['width'], case['decimals']), case['stored'])
                kind, value = next(iter(case['value'].items()))
                if kind == 'null':
                    self.assertEqual((cell, csv_cell), (None, ''))
                elif kind == 'logical':
                    self.assertEqual((cell, csv_cell), (value, 'TF'[not value]))
                elif kind == 'number':
                    self.assertIsInstance(cell, (int, decimal.Decimal))
                    self.assertEqual(str(cell), value)
                    self.assertEqual(csv_cell, case['stored'].strip(' \0'))  # the digits as stored
                else:  # text, a date, or bytes shown as stored
                    self.assertEqual((cell, csv_cell), (value, value))
        for case in (c for c in cases['codepages'] if 'text' in c):
            with self.subTest(page=case['page'], stored=case['stored']):
                cell, _ = listed(('V', 'C', 12, 0), case['stored'], '--encoding', case['page'] or 'raw')
                self.assertEqual(cell, case['text'])

    def test_import_stores_given_values_as_the_shared_table_of_cases_says(self):
        with open(os.path.join(INTEROP, '..', 'value_cases.json'), encoding='utf-8') as f:
            cases = json.load(f)['encode']
        for case in (c for c in cases if c.get('tool', True)):
            with self.subTest(field=case['type'], width=case['width'], given=case['given']):
                table = make_dbf(self.path('e.dbf'), [('V', case['type'], case['width'], case['decimals'])], [])
                before = file_bytes(table)
                cell = io.StringIO()
                csv.writer(cell).writerow([case['given']])
                status, _, err = run('import', table, self.write('e.csv', 'V\r\n' + cell.getvalue()))
                if case.get('refused'):
                    self.assertEqual(status, 1, err)
                    self.assertEqual(file_bytes(table), before)
                else:
                    self.assertEqual(status, 0, err)
                    self.assertEqual(file_bytes(table)[65:66 + case['width']],
                                     b' ' + case['stored'].encode('latin-1'))

    def test_exponents_are_numbers_and_asterisks_null(self):
        table = self.shape_table()
        _, out, _ = run('list', table, '--json', check=0)
        self.assertIn('"area":1.42948681360561E+03', out)
        self.assertIn('"ratio":1.111049E-01', out)
        rows = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([r['name'] for r in rows], ['Germany', 'France', 'Luxembourg'])
        self.assertEqual(rows[0]['area'], 1429.48681360561)
        self.assertEqual(rows[2]['pop_est'], 626108)  # NUL-padded
        self.assertEqual((rows[1]['ratio'], rows[2]['rank']), (None, None))  # asterisks
        _, out, _ = run('list', table, '--csv', check=0)
        self.assertEqual(out.splitlines()[2], 'FR,France,5.51500000000000E+05,83166711.000000000000000,,2'
                         .replace('83166711', '67059887'))
        self.assertNotIn('*', run('list', table, check=0)[1])
        status, out, _ = run('check', table)
        self.assertEqual(status, 0, out)
        self.assertIn('no faults, 2 note(s)', out)
        self.assertIn('note: field ratio: 1 record(s) hold asterisks (the first is record 2)', out)
        self.assertIn('note: field rank: 1 record(s) hold asterisks (the first is record 3)', out)

    def test_dates_of_zeros_are_null_and_a_note_while_damaged_dates_stay_faults(self):
        fields = [('id', 'N', 2, 0), ('day', 'D', 8, 0)]
        table = make_dbf(self.path('days.dbf'), fields,
                         [['1', '00000000'], ['2', '       0'], ['3', '20240229']])
        rows = [json.loads(line) for line in run('list', table, '--json', check=0)[1].splitlines()]
        self.assertEqual([r['day'] for r in rows], [None, None, '2024-02-29'])
        self.assertEqual(run('list', table, '--csv', check=0)[1].split('\r\n')[1:4], ['1,', '2,', '3,2024-02-29'])
        db = self.path('days.sqlite')
        run('export', table, '--sqlite', db, check=0)
        connection = sqlite3.connect(db)
        self.assertEqual(connection.execute('SELECT day FROM days ORDER BY rowid').fetchall(),
                         [(None,), (None,), ('2024-02-29',)])
        connection.close()
        status, out, _ = run('check', table)
        self.assertEqual(status, 0, out)
        self.assertIn('no faults, 1 note(s)', out)
        self.assertIn('note: field day: 2 record(s) hold a date of zeros (the first is record 1)', out)
        damaged = make_dbf(self.path('bad.dbf'), fields, [['1', '20241345'], ['2', '2024AB01'], ['3', '00000101']])
        status, out, _ = run('check', damaged)
        self.assertEqual(status, 1, out)
        for record, stored in ((1, '20241345'), (2, '2024AB01'), (3, '00000101')):
            self.assertIn(f'record {record}, field day: "{stored}" is not a date', out)

    def test_export_types_exponents_asterisks_and_lower_case_names(self):
        db = self.path('out.sqlite')
        run('export', self.shape_table(), '--sqlite', db, check=0)
        connection = sqlite3.connect(db)
        rows = connection.execute('SELECT iso_a2, area, pop_est, ratio, rank, typeof(ratio), typeof(rank) '
                                  'FROM shape ORDER BY rowid').fetchall()
        connection.close()
        self.assertEqual(rows[0][:5], ('DE', 1429.48681360561, 83166711.0, 0.1111049, 1))
        self.assertEqual(rows[1][3:], (None, 2, 'null', 'integer'))
        self.assertEqual(rows[2][2], 626108.0)
        self.assertEqual(rows[2][4:], (None, 'real', 'null'))

    def test_import_reads_exponents_and_keeps_every_digit(self):
        table = self.shape_table()
        csv_text = ('iso_a2,name,area,pop_est,ratio,rank\r\n'
                    'IT,Italy,3.0133E+05,5.9E+7,-2.5e-3,1.0E+01\r\n')
        run('import', table, self.write('in.csv', csv_text), check=0)
        self.assertIn(b' IT' + b'Italy'.ljust(12) + b'  301330.00000000000' + b'59000000.000000000000000'
                      + b'   -0.002500' + b'  10', file_bytes(table))
        # As many decimals as the width leaves room for, when only zeros go.
        narrow = make_dbf(self.path('narrow.dbf'), [('V', 'N', 19, 11)], [])
        run('import', narrow, self.write('v.csv', 'V\n19218883.7243000008\n1.5\n'), check=0)
        self.assertIn(b' 19218883.7243000008 ' + b'1.50000000000'.rjust(19), file_bytes(narrow))
        self.assertIn('is wider than N(19,11)',
                      run('import', narrow, self.write('w.csv', 'V\n19218883.72430000081\n'))[2])
        cases = [('1.5E+30', 'is wider than F(20,11)'), ('1.23456789012345E-12', 'more decimal places'),
                 ('1E+99999', 'is wider than'), ('1.5E', 'is not a number')]
        for value, message in cases:
            with self.subTest(value=value):
                status, _, err = run('import', table, self.write('bad.csv', f'area\n{value}\n'))
                self.assertEqual(status, 1)
                self.assertIn(message, err)

    def test_lower_case_names_and_f_fields_are_indexed_and_searched(self):
        table = self.shape_table()
        name_ndx, area_ndx = self.path('name.ndx'), self.path('area.ndx')
        run('index', 'create', table, name_ndx, 'name', check=0)
        run('index', 'create', table, area_ndx, 'area', check=0)
        self.assertEqual([r['name'] for r in self.json_rows(table, '--index', area_ndx)],
                         ['Germany', 'Luxembourg', 'France'])
        _, out, _ = run('seek', table, name_ndx, 'Fr', '--json', check=0)
        self.assertEqual(json.loads(out)['iso_a2'], 'FR')
        _, out, _ = run('seek', table, area_ndx, '2586', '--json', check=0)
        self.assertEqual(json.loads(out)['name'], 'Luxembourg')
        self.assertEqual([r['name'] for r in self.json_rows(table, '--where', 'AREA=1429.48681360561',
                                                             '--index', area_ndx)], ['Germany'])
        self.assertEqual([r['name'] for r in self.json_rows(table, '--where', 'ISO_A2=LU')], ['Luxembourg'])
        run('import', table, self.write('more.csv', 'name,area\nAndorra,4.68E+02\n'), '--index', name_ndx,
            '--index', area_ndx, check=0)
        run('check', table, name_ndx, area_ndx, check=0)
        self.assertEqual(self.json_rows(table, '--index', area_ndx)[0]['name'], 'Andorra')

    def test_damaged_structure_is_refused_unless_forced(self):
        fields = [('NAME', 'C', 10, 0), ('CODE', 'N', 10, 0)]
        good = file_bytes(make_dbf(self.path('good.dbf'), fields, [['Anna', '10'], ['Ben', '2']]))
        shifted = make_dbf(self.path('shifted.dbf'), fields, [['Anna', '10'], ['Ben', '2']], after_header=b'\0')
        with open(self.path('crlf.dbf'), 'wb') as f:
            f.write(good.replace(b'\n', b'\r\n'))  # a width of 10 is the byte LF
        cases = [(shifted, 'the first record does not start with a deletion byte (blank or *) at byte 97, '
                           'the header length, but with "\\x00"'),
                 (self.path('crlf.dbf'), 'the fields add up to')]
        for table, message in cases:
            with self.subTest(table=os.path.basename(table)):
                for args in (('list', table), ('list', table, '--json'),
                             ('export', table, '--sqlite', self.path('x.sqlite'))):
                    status, out, err = run(*args)
                    self.assertEqual((status, out), (1, ''), err)
                    self.assertIn(message, err)
                    self.assertIn('tblkit check', err)
                    self.assertIn('--force', err)
                self.assertFalse(os.path.exists(self.path('x.sqlite')))
                status, out, _ = run('check', table)
                self.assertEqual(status, 1)
                self.assertIn(message, out)
                status, out, err = run('list', table, '--force', '--json')
                self.assertEqual(status, 0, err)
                self.assertIn(message, err)
                self.assertEqual(len(out.splitlines()), 2)

    def test_a_count_beyond_the_file_lists_the_records_there_and_fails(self):
        fields = [('NAME', 'C', 6, 0), ('BIG', 'N', 20, 0)]
        rows = [['a', '1'], ['b', '2'], ['c', '3']]
        table = make_dbf(self.path('t.dbf'), fields, rows, count=218000000)
        status, out, err = run('list', table, '--json')
        self.assertEqual(status, 1)
        self.assertEqual([json.loads(line)['NAME'] for line in out.splitlines()], ['a', 'b', 'c'])
        self.assertIn('the header counts 218000000 records, the file holds 3 whole records', err)
        db = self.path('t.sqlite')
        status, out, err = run('export', table, '--sqlite', db)
        self.assertEqual(status, 1)
        self.assertIn('3 records exported', out)
        self.assertIn('the header counts 218000000 records', err)
        connection = sqlite3.connect(db)
        self.assertEqual(connection.execute('SELECT count(*) FROM t').fetchone(), (3,))
        connection.close()

    def test_a_count_from_2_to_the_31_is_refused_by_every_command_naming_the_count(self):
        fields = [('NAME', 'C', 6, 0)]
        for stored in (0x80000000, 0xFFFFFFFF):
            table = make_dbf(self.path('t.dbf'), fields, [['a'], ['b']], count=stored - (1 << 32))
            message = f'the header counts {stored} records'
            status, out, _ = run('info', table)
            self.assertEqual(status, 1)
            self.assertIn(f'records      {stored}\n', out)
            for args in (('list', table, '--json'), ('export', table, '--sqlite', self.path('x.sqlite')),
                         ('check', table), ('pack', table), ('index', 'create', table, self.path('x.ndx'), 'NAME')):
                with self.subTest(stored=stored, command=args[0]):
                    status, out, err = run(*args)
                    self.assertEqual(status, 1)
                    self.assertIn(message, out + err)
            self.assertEqual(file_bytes(table)[4:8], struct.pack('<I', stored))

    def test_empty_lone_cells_and_tables_without_fields_give_csv_lines(self):
        table = make_dbf(self.path('t.dbf'), [('NAME', 'C', 4, 0), ('N', 'N', 3, 0)], [['', '1'], ['ab', '2']])
        _, out, _ = run('list', table, '--csv', '--fields', 'NAME', check=0)
        self.assertEqual(out, 'NAME\r\n""\r\nab\r\n')
        self.assertEqual([r for r in csv.reader(io.StringIO(out, newline=''))], [['NAME'], [''], ['ab']])
        bare = make_dbf(self.path('bare.dbf'), [], [[], []])
        self.assertEqual(run('list', bare, '--csv', check=0)[1], '""\r\n""\r\n""\r\n')

    def test_repeated_field_names_are_renamed_in_json_and_sql(self):
        fields = [('NAME', 'C', 4, 0), ('NAME', 'C', 4, 0), ('name', 'C', 4, 0), ('NAME_2', 'C', 4, 0)]
        table = make_dbf(self.path('t.dbf'), fields, [['a', 'b', 'c', 'd']])
        status, out, err = run('list', table, '--json')
        self.assertEqual(status, 0)
        self.assertEqual(json.loads(out), {'NAME': 'a', 'NAME_3': 'b', 'name_4': 'c', 'NAME_2': 'd'})
        self.assertIn('the name NAME repeats: the field that repeats it is named NAME_3 here', err)
        db = self.path('t.sqlite')
        status, _, err = run('export', table, '--sqlite', db)
        self.assertEqual(status, 0, err)
        self.assertIn('NAME_3', err)
        connection = sqlite3.connect(db)
        self.assertEqual(connection.execute('SELECT NAME, NAME_3, name_4, NAME_2 FROM t').fetchone(),
                         ('a', 'b', 'c', 'd'))
        connection.close()

    def test_wide_integers_keep_every_digit_in_sqlite(self):
        fields = [('N19', 'N', 19, 0), ('N20', 'N', 20, 0), ('F20', 'F', 20, 0)]
        rows = [['1234567890123456789', '-9223372036854775808', '1'],
                ['-123456789012345678', '12345678901234567890', '2'],
                ['', '', '1.0E+19']]
        db = self.path('t.sqlite')
        status, _, err = run('export', make_dbf(self.path('t.dbf'), fields, rows), '--sqlite', db)
        self.assertEqual(status, 0, err)
        self.assertIn('field N20 holds an integer beyond 64 bits (record 2)', err)
        self.assertIn('field F20 holds an integer beyond 64 bits (record 3)', err)
        connection = sqlite3.connect(db)
        got = connection.execute('SELECT N19, typeof(N19), N20, typeof(N20), F20 FROM t ORDER BY rowid').fetchall()
        declared = [c[2] for c in connection.execute('PRAGMA table_info(t)')]
        connection.close()
        self.assertEqual(got, [(1234567890123456789, 'integer', '-9223372036854775808', 'text', '1'),
                               (-123456789012345678, 'integer', '12345678901234567890', 'text', '2'),
                               (None, 'null', None, 'null', '1.0E+19')])
        self.assertEqual(declared, ['INTEGER', 'TEXT', 'TEXT', 'BOOLEAN'])


if __name__ == '__main__':
    unittest.main()
