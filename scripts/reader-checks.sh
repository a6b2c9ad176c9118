#!/usr/bin/env bash
# Files the driver writes, read back by an independent reader (python3-dbfread).
set -euo pipefail
bin=${1:-out/linux/bin}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
shopt -s nullglob
checks=(tests/readers/*.sh)
if [ ${#checks[@]} -eq 0 ]; then
  echo "no reader checks yet"
  exit 0
fi
for check in "${checks[@]}"; do
  echo "-- $check"
  bash "$check" "$bin" "$dir"
done
