#!/usr/bin/env bash
# A table on a file system that refuses writes past 40 KB: the shell must say
# that writes failed and exit 1, and the table left behind must count only
# records that are on disk, each whole (read back by python3-dbfread).
set -euo pipefail
bin=$(cd "${1:-out/linux/bin}" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
{
  echo "CREATE $dir/t FIELDS NAME C 90"
  for i in $(seq 2000); do
    echo "APPEND BLANK"
    echo "REPLACE NAME WITH 'row $i'"
  done
  echo "CLOSE ALL"
} > "$dir/fill.prg"
set +e
out=$(cd "$dir" && bash -c "ulimit -f 40; trap '' XFSZ; exec '$bin/qorfox' fill.prg" 2>&1)
status=$?
set -e
if [ "$status" -ne 1 ]; then
  echo "disk full: the shell exited $status, expected 1"; exit 1
fi
if ! grep -q "^Error 2500: File write error" <<<"$out"; then
  echo "disk full: no write error was reported:"; printf '%s\n' "$out" | head -5; exit 1
fi
table=$(find "$dir" -maxdepth 1 -iname "t.dbf" | head -1)
/usr/bin/python3 - "$table" <<'PY'
import struct, sys
from dbfread import DBF
path = sys.argv[1]
data = open(path, 'rb').read()
count, header, length = struct.unpack('<IHH', data[4:12])
whole = (len(data) - header) // length
if count > whole:
    sys.exit(f"disk full: the header claims {count} records, the file holds {whole}")
rows = [r['NAME'] for r in DBF(path)]
bad = [(i, name) for i, name in enumerate(rows, 1) if name != f'row {i}']
if len(rows) < count or bad:
    sys.exit(f"disk full: read {len(rows)} of {count} records, wrong ones: {bad[:3]}")
print(f"disk full: ok, {count} whole records counted of {whole} on disk")
PY
