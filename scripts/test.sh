#!/usr/bin/env bash
# Builds both targets (and the sanitizer build) and runs every test suite.
# On a fresh Debian 12 machine, run as root: it installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ]; then bash .ci/install-deps; fi
export WINEDEBUG=-all

# Includes go down the layers only (docs/architecture.md); checked before any build.
echo "== layers"
python3 .ci/check-layers --self-test
python3 .ci/check-layers

presets=${QORFOX_PRESETS:-"linux linux-asan win32"}
for preset in $presets; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

status=0
for preset in $presets; do
  echo "== tests: $preset"
  ctest --preset "$preset" || status=1
done

# Each benchmark once at a small size under the sanitizers: an over-read or
# a leak in a benchmark fails the run like one in a test.
if [[ " $presets " == *" linux-asan "* ]]; then
  echo "== benchmarks, briefly: linux-asan"
  bash bench/run.sh --brief out/linux-asan/bin || status=1
fi

if [[ " $presets " == *" linux "* ]]; then
  echo "== independent reader checks"
  bash scripts/reader-checks.sh out/linux/bin || status=1
  echo "== CSV files and copied tables against Python's readers"
  bash scripts/transfer-checks.sh out/linux/bin || status=1
  echo "== a disk that fills up under the shell"
  bash scripts/disk-full-check.sh out/linux/bin || status=1
fi
exit $status
