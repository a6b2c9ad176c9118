#!/usr/bin/env bash
# The main job: builds the Linux shell and runs it on the demo script.
# On a fresh Debian 12 machine, run as root: it installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash .ci/install-deps; fi
cmake --preset linux >/dev/null
cmake --build --preset linux --target qorfox_shell qorfox_driver
work=$(mktemp -d)
cp demo/*.prg "$work"/
cd "$work"
exec "$OLDPWD/out/linux/bin/qorfox" demo.prg
