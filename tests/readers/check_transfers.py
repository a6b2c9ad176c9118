#!/usr/bin/python3
"""Checks the shell's transfers against independent readers and writers:
Python's csv module writes a CSV file that APPEND FROM ... CSV imports, and
reads the CSV file COPY TO ... CSV writes; python3-dbfread reads the table
(with its memo file) that COPY TO writes.

    check_transfers.py write FOLDER   the CSV file and the shell's script
    check_transfers.py check FOLDER   what the shell wrote
"""
import csv
import datetime
import os
import sys

from dbfread import DBF

FIELDS = ["NAME", "QTY", "DAY", "OK", "NOTE"]
ROWS = [
    ["plain", "1.5", "2024-01-02", "T", "a note"],
    ["comma, inside", "-12.25", "1999-12-31", "F", "two\r\nlines"],
    ['say "hi"', "0", "", "T", 'quotes "here", and a comma'],
    ["  leading blanks", "123456.78", "2000-02-29", "F", ""],
    ["", "7", "2027-01-02", "", "only a note and a number"],
]


def expected_rows():
    """The rows as the table holds them and COPY TO writes them back."""
    out = []
    for name, qty, day, ok, note in ROWS:
        out.append({"NAME": name, "QTY": float(qty), "DAY": day, "OK": ok, "NOTE": note})
    return out


def write(folder):
    with open(os.path.join(folder, "python.csv"), "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow([name.lower() for name in FIELDS])
        writer.writerows(ROWS)
    with open(os.path.join(folder, "transfers.prg"), "w") as f:
        f.write(f"CREATE {folder}/people FIELDS name C 30, qty N 10 2, day D, ok L, note M\n"
                f"APPEND FROM {folder}/python.csv CSV\n"
                f"COPY TO {folder}/back.csv CSV\n"
                f"COPY TO {folder}/copied\n")
    return 0


def check(folder):
    failures = []
    want = expected_rows()
    with open(os.path.join(folder, "back.csv"), newline="") as f:
        rows = list(csv.reader(f))
    if rows[0] != FIELDS:
        failures.append(f"csv header {rows[0]}")
    got = [dict(zip(rows[0], row)) for row in rows[1:]]
    if len(got) != len(want):
        failures.append(f"csv: {len(got)} rows, expected {len(want)}")
    for g, w in zip(got, want):
        qty = float(g["QTY"]) if g["QTY"] else 0.0
        if (g["NAME"], qty, g["DAY"], g["OK"], g["NOTE"]) != (w["NAME"], w["QTY"], w["DAY"], w["OK"] or "", w["NOTE"]):
            failures.append(f"csv row {g} != {w}")
    table = DBF(os.path.join(folder, "copied.dbf"), load=True)
    if [f.name for f in table.fields] != FIELDS:
        failures.append(f"dbf fields {[f.name for f in table.fields]}")
    if len(table.records) != len(want):
        failures.append(f"dbf: {len(table.records)} records, expected {len(want)}")
    for g, w in zip(table.records, want):
        day = g["DAY"].strftime("%Y-%m-%d") if isinstance(g["DAY"], datetime.date) else ""
        ok = {True: "T", False: "F", None: ""}[g["OK"]]
        got_row = (g["NAME"], float(g["QTY"] or 0), day, ok, g["NOTE"] or "")
        want_row = (w["NAME"], w["QTY"], w["DAY"], w["OK"], w["NOTE"])
        if got_row != want_row:
            failures.append(f"dbf record {got_row} != {want_row}")
    for failure in failures[:10]:
        print("FAIL " + failure)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit({"write": write, "check": check}[sys.argv[1]](sys.argv[2]))
