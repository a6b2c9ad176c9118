#!/usr/bin/env bash
# The shell's CSV files against Python's csv module (both ways) and the table
# COPY TO writes against python3-dbfread, memos included.
set -euo pipefail
bin=${1:-out/linux/bin}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 tests/readers/check_transfers.py write "$dir"
"$bin/qorfox" "$dir/transfers.prg"
/usr/bin/python3 tests/readers/check_transfers.py check "$dir"
