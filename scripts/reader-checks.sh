#!/usr/bin/env bash
# Files the driver writes, read back by an independent reader (python3-dbfread).
set -euo pipefail
bin=${1:-out/linux/bin}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The shell's tables too: one left by a shell killed between commands.
QORFOX_READER_OUT="$dir" "$bin/qorfox_tests" --gtest_filter='IndependentReaders.*:IndependentReadersOfTheShell.*' --gtest_brief=1
QORFOX_READER_OUT="$dir" "$bin/qorfox_unit_tests" --gtest_filter='IndependentReaders.*:IndependentReadersOfPack.*' --gtest_brief=1
# Debian's own interpreter: the reader is a Debian package.
/usr/bin/python3 tests/readers/check_tables.py "$dir"
