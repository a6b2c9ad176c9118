#!/usr/bin/env bash
# Runs the benchmarks that are already built and prints their figure lines.
#   bench/run.sh [folder]            the sizes docs/performance.md records
#                                    (default folder: out/linux/bin)
#   bench/run.sh --brief [folder]    small sizes, a few seconds in all: a
#                                    check that every benchmark still runs
#                                    cleanly (scripts/test.sh runs it in the
#                                    sanitizer build)
# Builds nothing. Files go to a fresh folder under $QORFOX_BENCH_DIR or the
# system's temporary folder, so runs beside each other do not share files.
set -euo pipefail
cd "$(dirname "$0")/.."

brief=0
if [ "${1:-}" = "--brief" ]; then brief=1; shift; fi
bin=${1:-out/linux/bin}

# name, recorded size, brief size
benchmarks=(
  "table_bench 1000000 20000"
  "memo_bench 100000 2000"
  "key_bench 1000000 50000"
  "sort_bench 1000000 20000"
  "index_bench 1000000 20000"
  "seek_bench 1000000 5000"
  "append_bench 1000000 1000"
  "cache_bench 1000000 20000"
  "query_bench 1000000 20000"
  "transfer_bench 1000000 20000"
  "relation_bench 100000 2000"
  "pack_bench 1000000 20000"
  "script_bench 100000 2000"
)

if [ "$brief" = 1 ]; then
  # A benchmark without a size here would go unchecked: refuse it.
  for program in "$bin"/*_bench; do
    [ -e "$program" ] || break
    name=$(basename "$program")
    if ! printf '%s\n' "${benchmarks[@]}" | grep -q "^$name "; then
      echo "bench/run.sh: $name has no size in bench/run.sh" >&2
      exit 1
    fi
  done
fi

parent=${QORFOX_BENCH_DIR:-${TMPDIR:-/tmp}}
mkdir -p "$parent"
scratch=$(mktemp -d "$parent/qorfox-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

status=0
for entry in "${benchmarks[@]}"; do
  read -r name size briefSize <<<"$entry"
  if [ "$brief" = 1 ]; then size=$briefSize; fi
  program="$bin/$name"
  if [ ! -x "$program" ]; then
    echo "bench/run.sh: $program is not built" >&2
    status=1
    continue
  fi
  echo "== $name $size"
  log="$scratch/$name.log"
  if QORFOX_BENCH_DIR="$scratch/$name" "$program" "$size" >"$log" 2>&1; then
    # The first line names the build type; the cache lines say what memory
    # each side had.
    head -n 1 "$log"
    grep -E 'ratio|page cache|CHECK' "$log" || true
  else
    echo "$name failed:" >&2
    cat "$log" >&2
    status=1
  fi
done
exit $status
