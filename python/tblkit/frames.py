"""Tables as pandas DataFrames, for callers that have pandas (it is not a
dependency of the package): one column per field, typed by the field
(C and M ``object`` of str, N and F without decimals ``Int64``, with
decimals ``float64``, D ``datetime64[ns]``, L ``boolean``), and
``_deleted``."""

from __future__ import annotations

from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from .table import Table


def _dtype(field) -> str:
    if field.numeric:
        return "Int64" if field.decimals == 0 else "float64"
    return {"D": "datetime64[ns]", "L": "boolean"}.get(field.type, "object")


def to_dataframe(table: "Table"):
    import pandas  # only callers that have pandas come here

    columns = {field.name: [] for field in table.fields}
    deleted = []
    recnos = []
    for record in table.records():
        for name, column in columns.items():
            column.append(record[name])
        deleted.append(record.deleted)
        recnos.append(record.recno)
    data = {}
    for field in table.fields:
        values = columns[field.name]
        kind = _dtype(field)
        if kind == "float64":
            values = [None if v is None else float(v) for v in values]
        if kind in ("Int64", "float64", "boolean", "datetime64[ns]") and any(
                isinstance(v, str) for v in values):
            kind = "object"  # a damaged cell keeps its text
        data[field.name] = pandas.Series(values, dtype=kind)
    data["_deleted"] = pandas.Series(deleted, dtype="bool")
    return pandas.DataFrame(data, index=pandas.Index(recnos, name="recno"))
