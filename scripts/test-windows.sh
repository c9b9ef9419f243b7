#!/bin/sh
# Cross-builds Veltrin.scr and the unit tests for Windows into build-win/, runs
# the unit tests under Wine, then the end-to-end tests of the real program
# under Wine on private X servers, bare and under openbox (built on the host
# into build-wine-e2e/). Arguments go to ctest, for example -R Password.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
root=$PWD
win=$root/build-win
host=$root/build-wine-e2e
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"

# The Windows benchmark's program too, so that it keeps up with the code.
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELTRIN_TESTS=ON -DVELTRIN_BENCH=ON >/dev/null
cmake --build "$win" -j"$(nproc)"
program=$win/src/platform/win32/Veltrin.scr
echo "Veltrin.scr: $(wc -c <"$program") bytes, importing:"
x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\tDLL Name: /  /p'

# One prepared prefix (wineboot takes seconds); every run copies it.
template=$win/wine-template
if [ ! -f "$template/system.reg" ]; then
  rm -rf "$template"
  WINEPREFIX=$template DISPLAY= wineboot -i >/dev/null 2>&1
  WINEPREFIX=$template wineserver -w
fi
# A copy that shares the prefix's files and has registry files of its own.
copy_prefix() {
  rm -rf "$2"
  cp -al "$1" "$2"
  for reg in "$1"/*.reg; do
    cp --remove-destination "$reg" "$2/"
  done
}

unit=$win/wine-unit
copy_prefix "$template" "$unit"
(
  export WINEPREFIX=$unit
  wineserver -p
  trap 'wineserver -k; wineserver -w' EXIT
  # Wine's services start with the first program and stay with the server:
  # started here, they do not hold ctest's output open.
  wine cmd.exe /c exit >/dev/null 2>&1
  cd "$win" && ctest --output-on-failure "$@"
)

cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRIN_TESTS=ON -DVELTRIN_BENCH=OFF \
  -DVELTRIN_WINDOWS_PROGRAM="$program" -DVELTRIN_WINE_TEMPLATE="$template" \
  -DVELTRIN_TOPMOST_WINDOW="$win/tests/TopmostWindow.exe" >/dev/null
cmake --build "$host" -j"$(nproc)" --target wine_e2e_tests
cd "$host" && ctest -j6 --output-on-failure -R '^Wine\.' "$@"
