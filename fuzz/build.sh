#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a bounded
# time on its seed corpus:  fuzz/build.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=out/fuzz
mkdir -p "$out"
driver_sources=$(ls src/frame/*.cpp src/file/*.cpp src/values/*.cpp src/table/*.cpp src/memo/*.cpp src/index/*.cpp src/expr/*.cpp \
  src/query/*.cpp src/maintenance/*.cpp src/ui/*.cpp src/res/*.cpp src/build/*.cpp 2>/dev/null || true)
platform_sources="src/platform/posix.cpp src/platform/codepage.cpp"
flags="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc -Ifuzz"
# The driver's sources are compiled once, in parallel, and linked into every target.
objects="$out/objects"
rm -rf "$objects"
mkdir -p "$objects"
printf '%s\n' $driver_sources $platform_sources fuzz/fuzz_host.cpp |
  xargs -P "$(nproc)" -I{} sh -c 'clang++ '"$flags"' -c "$2" -o "$1/$(echo "$2" | tr / _).o"' _ "$objects" {}
status=0
for target in fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  echo "== $name"
  clang++ $flags "$target" "$objects"/*.o -o "$out/$name"
  corpus=fuzz/corpus/${name%_fuzz}
  work="$out/$name-corpus"
  mkdir -p "$work"
  cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  dictionary=fuzz/${name%_fuzz}.dict
  options=()
  if [ -f "$dictionary" ]; then options+=(-dict="$dictionary"); fi
  if ! "$out/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      "${options[@]}" "$work" > "$out/$name.log" 2>&1; then
    echo "$name found a fault:"; tail -40 "$out/$name.log"; status=1
  else
    grep -E 'Done|#[0-9]+ *DONE' "$out/$name.log" | tail -1 || true
  fi
done
exit $status
