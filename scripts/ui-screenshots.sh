#!/usr/bin/env bash
# Pictures of the driver's windows: the Filter Builder's two layouts (a table
# open, an expression typed, after Test and after Count) and the status bar's
# three looks, as PNG files in the folder given (default docs/images).
# Builds the Windows GUI tests and runs their Screenshots cases under Wine on
# a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-docs/images}
mkdir -p "$folder"
folder=$(realpath "$folder")

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target qorfox_gui_tests >/dev/null

# The GUI tests' own prefix: a shared one may have its desktop process
# started without a display by other Wine programs.
export WINEPREFIX="$PWD/out/win32/wine-gui" WINEDEBUG=-all
# Wine reaches the whole Unix tree as drive Z:.
QF_SCREENSHOTS="Z:$folder" xvfb-run -a -s "-screen 0 1280x1024x24" \
  wine out/win32/bin/qorfox_gui_tests.exe --gtest_filter='Screenshots.*' --gtest_brief=1

expected=(filter-builder-101-test.png filter-builder-101-count.png filter-builder-102-test.png
          status-bar-1000.png status-bar-1001.png status-bar-1002.png)
status=0
for name in "${expected[@]}"; do
  if [ ! -s "$folder/$name" ] || [ "$(head -c 8 "$folder/$name" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
    echo "missing or not a PNG: $folder/$name" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "${#expected[@]} screenshots in $folder"
exit $status
