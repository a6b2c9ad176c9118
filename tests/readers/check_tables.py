#!/usr/bin/python3
"""Reads the tables the driver wrote with python3-dbfread and compares every
record with what the writer expected."""
import datetime
import glob
import json
import os
import sys

from dbfread import DBF


def to_value(field, text):
    if isinstance(text, bool) or text is None:
        return text
    if isinstance(text, (int, float)):
        return float(text)
    return text


def check(folder, description):
    with open(description) as f:
        expected = json.load(f)
    path = os.path.join(folder, expected["table"])
    table = DBF(path, load=True)
    failures = []
    names = [f.name for f in table.fields]
    if names != expected["fields"]:
        failures.append(f"fields {names} != {expected['fields']}")
    wanted = expected["records"]
    for number, change in expected.get("changes", {}).items():
        wanted[int(number) - 1].update(change)
    live = [r for r in wanted if not r["deleted"]]
    deleted = [r for r in wanted if r["deleted"]]
    # A table left by a stopped process may hold more than was acknowledged.
    at_least = expected.get("at_least", False)
    if at_least and len(table.records) < len(live):
        failures.append(f"{len(table.records)} records, expected at least {len(live)}")
    elif not at_least and (len(table.records) != len(live) or len(table.deleted) != len(deleted)):
        failures.append(f"{len(table.records)} live and {len(table.deleted)} deleted records, "
                        f"expected {len(live)} and {len(deleted)}")
    for got_list, want_list in ((table.records, live), (table.deleted, deleted)):
        for got, want in zip(got_list, want_list):
            for name in expected["fields"]:
                value = got[name]
                if isinstance(value, datetime.date):
                    value = value.strftime("%Y%m%d")
                if isinstance(value, (int, float)) and not isinstance(value, bool):
                    value = float(value)
                target = want[name]
                if isinstance(target, (int, float)) and not isinstance(target, bool):
                    target = float(target)
                if value != target:
                    failures.append(f"{name}: {value!r} != {target!r}")
    return failures


def main(folder):
    descriptions = sorted(glob.glob(os.path.join(folder, "*.json")))
    if not descriptions:
        print("no tables were written")
        return 1
    failed = 0
    for description in descriptions:
        failures = check(folder, description)
        name = os.path.basename(description)
        if failures:
            failed += 1
            print(f"FAIL {name}: " + "; ".join(failures[:10]))
        else:
            print(f"ok   {name}")
    print(f"{len(descriptions) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
