"""The bulk decoding of record images gives exactly what the reference
reader of each field gives, whatever the bytes: checked over batches of
records in the common forms mixed with odd and random bytes."""

import random

import pytest

from tblkit import codepage, values
from tblkit.record import RecordDecoder

SEED = 4242
FIELDS = [("C", 6, 0), ("N", 7, 0), ("N", 8, 2), ("F", 9, 3), ("D", 8, 0), ("L", 1, 0), ("C", 3, 0)]
ODD = [b" ", b"-", b"+", b".", b"0", b"9", b"\x00", b"\t", b"_", b"e", b"*", b"\xff", b"\xc3", b"\xbc",
       b"\x1f", b"N", b"?"]


def typical(rng, letter, width, decimals):
    if letter == "C":
        return "".join(rng.choice("abcXYZ ü") for _ in range(rng.randint(0, width))).encode()[:width]
    if letter in "NF":
        if decimals:
            text = f"{rng.uniform(-999, 999):.{decimals}f}"
        else:
            text = str(rng.randint(-99999, 999999))
        return text[:width].encode().rjust(width)
    if letter == "D":
        return rng.choice([b"20240229", b"20230229", b"19991231", b"00000000", b"        ", b"2024 101"])
    return bytes([rng.choice(b"TtYyFfNn ?X")])


def image(rng, fields):
    parts = [rng.choice([b" ", b"*"])]
    for letter, width, decimals in fields:
        roll = rng.random()
        if roll < 0.6:
            data = typical(rng, letter, width, decimals)
        elif roll < 0.75:
            data = b" " * width
        elif roll < 0.9:
            data = b"".join(rng.choice(ODD) for _ in range(width))
        else:
            data = bytes(rng.randrange(256) for _ in range(width))
        parts.append(data.ljust(width)[:width])
    return b"".join(parts)


@pytest.mark.parametrize("encoding", ["", "CP850", "CP1252"])
@pytest.mark.parametrize("strip,floats", [(True, False), (False, True)])
def test_bulk_decoding_matches_the_reference_reader(encoding, strip, floats):
    rng = random.Random(SEED)
    page = codepage.CodePage(encoding, "test")
    decode = codepage.decoder(page)
    fields, offset = [], 1
    for number, (letter, width, decimals) in enumerate(FIELDS):
        fields.append(values.Field(f"F{number}", letter, width, decimals, number, offset))
        offset += width
    readers = [values.reader(field, decode, strip, floats) for field in fields]
    decoder = RecordDecoder(fields, offset, readers, None, page.codec, strip, floats)
    for batch in range(60):
        # Some batches hold only the common forms, so the bulk paths run.
        mixed = batch % 3 != 0
        images = [image(rng, FIELDS) if mixed else
                  b" " + b"".join(typical(rng, *shape).ljust(shape[1])[:shape[1]] for shape in FIELDS)
                  for _ in range(rng.randint(1, 40))]
        records = decoder.decode_many(b"".join(images), 100)
        for n, (record, data) in enumerate(zip(records, images)):
            assert record.recno == 100 + n and record.deleted == (data[:1] == b"*")
            want = {f.name: read(data[f.offset:f.offset + f.width]) for f, read in zip(fields, readers)}
            got = dict(record)
            assert {k: (type(v), v) for k, v in got.items()} == {k: (type(v), v) for k, v in want.items()}, data

