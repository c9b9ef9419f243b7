#!/usr/bin/env bash
# Measures the Windows build under Wine and prints one markdown table: start-up,
# CPU and the tick rate of Veltrin.scr beside BlankWindow.exe (a black Win32
# window with the same timer), and the size of the exe. These are Wine figures,
# not Windows ones. Each run is on a private Xvfb with a throw-away prefix.
# CPU counts the program's process, Xvfb and wineserver: under Wine the
# server does what the Windows kernel would, and it is most of what the blank
# window costs.
#
#   bash bench/win32/run.sh      about two minutes
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
win=$root/build-win-bench
host=$root/build-bench
sh "$root/scripts/deps.sh" test >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrin-wine-bench.XXXXXX")
cleanup() {
  [ -z "${WINEPREFIX-}" ] || { wineserver -k 2>/dev/null; wineserver -w; } || true
  local pids
  mapfile -t pids < <(jobs -p)
  [ "${#pids[@]}" -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "building in $win and $host ..." >&2
if ! {
  cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELTRIN_TESTS=OFF -DVELTRIN_BENCH=ON &&
    cmake --build "$win" -j "$(nproc)" --target Veltrin.scr BlankWindow &&
    cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DVELTRIN_BENCH=ON -DVELTRIN_TESTS=OFF &&
    cmake --build "$host" -j "$(nproc)" --target SaverProbe
} >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export WINEPREFIX=$work/prefix
template=$root/build-win/wine-template
if [ -f "$template/system.reg" ]; then
  # Symbolic links where $TMPDIR is on another file system: the prefix is
  # hundreds of MB.
  cp -al "$template" "$WINEPREFIX" 2>/dev/null || { rm -rf "$WINEPREFIX"; cp -as "$template" "$WINEPREFIX"; }
  for reg in "$template"/*.reg; do cp --remove-destination "$reg" "$WINEPREFIX/"; done
else
  DISPLAY='' wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# Unmanaged windows on bare X, as in the tests.
printf '\n[Software\\\\Wine\\\\X11 Driver]\n"Managed"="N"\n' >>"$WINEPREFIX/user.reg"

probe=$host/bench/SaverProbe
saver=(wine "$win/src/platform/win32/Veltrin.scr" /S)
blank=(wine "$win/bench/win32/BlankWindow.exe")

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"

# A fresh private X server, and a wineserver that knows it.
start_desktop() {
  start_xvfb
  wineserver -p
  find_wineserver
}

# The daemon that `wineserver -p` left behind works in a folder named for the
# prefix's device and inode.
find_wineserver() {
  local dir proc
  dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  for proc in /proc/[0-9]*; do
    case "$(readlink "$proc/cwd" 2>/dev/null)" in
      */"$dir")
        wineserver_pid=${proc#/proc/}
        return
        ;;
    esac
  done
  echo "no wineserver found for $WINEPREFIX" >&2
  exit 1
}

stop_desktop() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  stop_xvfb
}

ticks=666 # one white and one green phase
rounds=5
for round in $(seq "$rounds"); do
  start_desktop
  measure "cpu.saver.$round" cpu "$xvfb_pid,$wineserver_pid" "$ticks" white -- "${saver[@]}"
  stop_desktop
  start_desktop
  measure "cpu.blank.$round" cpu "$xvfb_pid,$wineserver_pid" "$ticks" black -- "${blank[@]}"
  stop_desktop
done
for program in saver blank; do
  median "cpu.$program" "$rounds" cpu_program_ms cpu_server_ms cpu_helper_ms
done

start_desktop
measure damage damage 0 -- "${saver[@]}"
stop_desktop

start_desktop
measure startup.saver startup 10 white -- "${saver[@]}"
measure startup.blank startup 10 black -- "${blank[@]}"
stop_desktop

size=$(wc -c <"$win/src/platform/win32/Veltrin.scr")
imports=$(x86_64-w64-mingw32-objdump -p "$win/src/platform/win32/Veltrin.scr" |
  sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')
cpu_of() { echo $(($(get "$1" cpu_program_ms) + $(get "$1" cpu_server_ms) + $(get "$1" cpu_helper_ms))); }
split_of() { echo "$(get "$1" cpu_program_ms) + $(get "$1" cpu_server_ms) + $(get "$1" cpu_helper_ms)"; }
saver_cpu=$(cpu_of cpu.saver)
blank_cpu=$(cpu_of cpu.blank)
saver_split=$(split_of cpu.saver)
blank_split=$(split_of cpu.blank)
cpu_ratio=$(calc "%.2f" "$saver_cpu / $blank_cpu")
# As the Linux benchmark counts it, for comparison: the program and Xvfb.
x_ratio=$(calc "%.2f" "($(get cpu.saver cpu_program_ms) + $(get cpu.saver cpu_server_ms)) / ($(get cpu.blank cpu_program_ms) + $(get cpu.blank cpu_server_ms))")
saver_start=$(get startup.saver startup_ms)
blank_start=$(get startup.blank startup_ms)
start_ratio=$(calc "%.2f" "$saver_start / $blank_start")
rate=$(get damage tick_rate)

echo
echo "Under Wine $(wine --version | sed 's/^wine-//'), on Xvfb 1920x1080; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| figure | Veltrin.scr | BlankWindow.exe | goal | met |"
echo "| --- | --- | --- | --- | --- |"
echo "| ticks a second | $rate | | 100 ± 2 | $(met "$rate >= 98 && $rate <= 102") |"
echo "| start-up to the first dot, median of 10 | $saver_start ms | $blank_start ms | ≤ 1.5 × ($start_ratio) | $(met "$start_ratio <= 1.5") |"
echo "| CPU over $ticks ticks, Wine process + Xvfb + wineserver, median of $rounds | $saver_cpu ms ($saver_split) | $blank_cpu ms ($blank_split) | ≤ 3 × ($cpu_ratio) | $(met "$cpu_ratio <= 3") |"
echo "| the same without wineserver | | | ($x_ratio) | |"
echo "| exe size | $size bytes | | ≤ 524288 | $(met "$size <= 524288") |"
echo "| imports | $imports | | system DLLs only | |"
