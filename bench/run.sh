#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench) and prints one markdown table:
# each figure of the saver beside a reference measured in the same run, and its
# goal. Every X program runs on a private Xvfb with throw-away home and
# settings directories.
#
#   bash bench/run.sh           about six minutes
#   bash bench/run.sh --soak    adds ten minutes of saving to watch memory
set -euo pipefail

soak=false
case "${1-}" in
  "") ;;
  --soak) soak=true ;;
  *)
    echo "usage: bash bench/run.sh [--soak]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
sh "$root/scripts/deps.sh" test >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrin-bench.XXXXXX")
cleanup() {
  local pids
  mapfile -t pids < <(jobs -p)
  [ "${#pids[@]}" -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "building in $build ..." >&2
if ! {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELTRIN_BENCH=ON -DVELTRIN_TESTS=OFF &&
    cmake --build "$build" -j "$(nproc)" --target Veltrin.scr BlankWindow BlankLock UnlockBenchmark SaverProbe
} >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

probe=$build/bench/SaverProbe
saver=("$build/src/Veltrin.scr" /S)
blank=("$build/bench/BlankWindow")

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"

ticks=1332 # two white and green cycles of 333 ticks each
# Other work on a shared machine comes in bursts: the three programs take
# turns over five rounds, each on a fresh server, and each is reported by
# its median round.
cpu_rounds=5
for round in $(seq "$cpu_rounds"); do
  start_xvfb
  measure "cpu.saver.$round" cpu "$xvfb_pid" "$ticks" white -- "${saver[@]}"
  stop_xvfb
  start_xvfb
  measure "cpu.blank.$round" cpu "$xvfb_pid" "$ticks" black -- "${blank[@]}"
  stop_xvfb
  start_xvfb
  measure "cpu.floor.$round" cpu "$xvfb_pid" "$ticks" black -- "${blank[@]}" --request
  stop_xvfb
done
for program in saver blank floor; do
  median "cpu.$program" "$cpu_rounds" cpu_program_ms cpu_server_ms
done

# The same on Wayland, on sway from the tests' trixie root, which is built
# once (as root) into the build folder; without it these rows say why.
# shellcheck source=bench/wayland.sh
. "$root/bench/wayland.sh"
wayland_root=$build/wayland-root
if wayland_missing=$(sh "$root/tests/e2e/wayland-root.sh" "$wayland_root"); then
  lock=("$build/bench/BlankLock")
  for round in $(seq "$cpu_rounds"); do
    start_sway
    measure_lock "wl.saver.$round" ffffff -- "${saver[@]}"
    stop_sway
    start_sway
    measure_lock "wl.blank.$round" 000000 -- "${lock[@]}"
    stop_sway
    start_sway
    measure_lock "wl.floor.$round" 000000 -- "${lock[@]}" --damage
    stop_sway
  done
  for program in saver blank floor; do
    median "wl.$program" "$cpu_rounds" cpu_program_ms cpu_server_ms
  done
fi

# Each on a fresh server, so that no window of an earlier run goes away
# over the saver and has it draw the whole dot again.
start_xvfb
measure damage.idle damage 0 -- "${saver[@]}"
stop_xvfb
start_xvfb
measure requests requests -- "${saver[@]}"
stop_xvfb
busy=$(nproc)
start_xvfb
measure damage.busy damage "$busy" -- "${saver[@]}"
stop_xvfb

start_xvfb
measure startup.saver startup 20 white -- "${saver[@]}"
measure startup.blank startup 20 black -- "${blank[@]}"
measure dismiss.saver dismiss 20 white -- "${saver[@]}"
measure dismiss.blank dismiss 20 black -- "${blank[@]}"
stop_xvfb

# Another client's window put up over the saver in a loop, each kind on a
# fresh server.
loops="raise remake override"
for kind in $loops; do
  start_xvfb
  measure "loop.$kind" loop "$kind" 10 "$xvfb_pid" -- "${saver[@]}"
  stop_xvfb
done

echo "measuring: unlock" >&2
salt=0123456789abcdef                 # as many bytes as the saver's salt
password=correct-horse-battery-staple # as in UnlockBenchmark.cpp
kdf() {
  echo "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:$password -kdfopt salt:$salt" \
    "-kdfopt iter:$1 PBKDF2"
}
# Other work on this machine only ever adds time, and it comes in bursts, so
# the two sides take turns over six rounds and each is timed by its best run.
# The one-iteration openssl run times its own start-up, taken off so that both
# sides time the derivation alone.
rounds=6
for _ in $(seq "$rounds"); do
  TMPDIR=$work "$build/bench/UnlockBenchmark" --benchmark_out="$work/unlock.csv" \
    --benchmark_out_format=csv >"$work/unlock" 2>&1
  iterations=$(get unlock verifier_iterations)
  if [ "${#salt}" -ne "$(get unlock verifier_salt_bytes)" ]; then
    echo "the openssl salt must be as long as the saver's" >&2
    exit 1
  fi
  if ! hyperfine -N --warmup 1 --runs 5 --export-csv "$work/kdf.csv" "$(kdf "$iterations")" \
    "$(kdf 1)" >"$work/hyperfine.log" 2>&1; then
    cat "$work/hyperfine.log" >&2
    exit 1
  fi
  # One line per repetition: its name ends in the repetition count.
  awk -F, '/repeats:[0-9]+"/ { print "check", $3 }' "$work/unlock.csv" >>"$work/unlock.runs"
  awk -F, 'NR == 2 { print "kdf", $7 * 1000 } NR == 3 { print "start", $7 * 1000 }' \
    "$work/kdf.csv" >>"$work/unlock.runs"
done
best() { awk -v what="$1" '$1 == what && (!n++ || $2 < m) { m = $2 } END { printf "%.1f", m }' \
  "$work/unlock.runs"; }
check_ms=$(best check)
kdf_ms=$(best kdf)
kdf_start_ms=$(best start)
kdf_net=$(calc "%.1f" "$kdf_ms - $kdf_start_ms")
unlock_ratio=$(calc "%.2f" "$check_ms / $kdf_net")

if $soak; then
  start_xvfb
  "$probe" soak 10 600 white -- "${saver[@]}" >"$work/soak.saver" &
  saver_soak=$!
  soak_server=$xvfb_pid
  start_xvfb
  "$probe" soak 10 600 black -- "${blank[@]}" >"$work/soak.blank" &
  blank_soak=$!
  echo "measuring: soak, ten minutes" >&2
  if ! wait "$saver_soak" || ! wait "$blank_soak"; then
    echo "measuring the soak failed" >&2
    exit 1
  fi
  stop_xvfb
  xvfb_pid=$soak_server
  stop_xvfb
fi

# The table.
mb() { calc "%.1f" "$1 * 1024 / 1e6"; }
# The ratios come from the exact times: a reference of a few 10 ms ticks
# would make them mostly rounding.
cpu_ms() { echo $(($(get "$1" cpu_program_ms) + $(get "$1" cpu_server_ms))); }
cpu_saver=$(cpu_ms cpu.saver)
cpu_blank=$(cpu_ms cpu.blank)
cpu_floor=$(cpu_ms cpu.floor)
hz=$(get cpu.saver cpu_ticks_per_second)
share() { calc "%.1f" "100 * $1 / ($hz * $(get "$2" cpu_seconds))"; }
hwm_saver=$(get cpu.saver hwm_kb)
hwm_blank=$(get cpu.blank hwm_kb)
up_saver=$(get startup.saver startup_ms)
up_blank=$(get startup.blank startup_ms)
up_ratio=$(calc "%.2f" "$up_saver / $up_blank")
off_saver=$(get dismiss.saver dismiss_ms)
off_blank=$(get dismiss.blank dismiss_ms)
ring_mean=$(get damage.idle ring_mean_px)
ring_max=$(get damage.idle ring_max_px)
box_mean=$(get damage.idle box_mean_px)
box_max=$(get damage.idle box_max_px)
rate_idle=$(get damage.idle tick_rate)
gap_idle=$(get damage.idle max_gap_ms)
rate_busy=$(get damage.busy tick_rate)

# pixels_row LABEL NAME PREFIX [GOAL]: with GOAL the row is judged against
# the ring-only bound, without it the bound is shown for comparison.
pixels_row() {
  local mean max goal verdict
  mean=$(get "$2" "$3_mean_px")
  max=$(get "$2" "$3_max_px")
  goal="ring only: ≤ $ring_mean / ≤ $ring_max px"
  verdict=$(met "$mean <= $ring_mean && $max <= $ring_max")
  if [ -z "${4-}" ]; then
    goal="— (ring only would be ≤ $ring_mean / ≤ $ring_max px)"
    verdict="—"
  fi
  echo "| $1 | $mean / $max px over $(get "$2" cycle_ticks) ticks | box d²: $box_mean / $box_max px" \
    "| $(calc "%.3f" "$mean / $box_mean") / $(calc "%.3f" "$max / $box_max") | $goal | $verdict |"
}

echo
echo "- CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "- cores: $(nproc)"
echo "- kernel: $(uname -sr)"
echo "- Qt: $(pkg-config --modversion Qt6Core)"
echo "- Xvfb: $(dpkg-query -W -f='${Version}' xvfb)"
echo "- load average before measuring: $load_before"
echo
echo "| figure | measured | reference | ratio | goal | met? |"
echo "|---|---|---|---|---|---|"
# cpu_cell NAME: ticks of program + server, the share of a core, and the exact
# time on a CPU from schedstat.
cpu_cell() {
  echo "$(get "$1" cpu_ticks) ticks = $(get "$1" cpu_program_ticks) + $(get "$1" cpu_server_ticks)" \
    "($(share "$(get "$1" cpu_ticks)" "$1")% of a core; schedstat" \
    "$(get "$1" cpu_program_ms) + $(get "$1" cpu_server_ms) ms)"
}
echo "| CPU while saving, program + Xvfb, $ticks ticks, median of $cpu_rounds" \
  "| $(cpu_cell cpu.saver) | blank window: $(cpu_cell cpu.blank)" \
  "| $(calc "%.2f" "$cpu_saver / $cpu_blank") (schedstat) | ratio ≤ 3.0" \
  "| $(met "$cpu_saver <= 3.0 * $cpu_blank") |"
echo "| the floor: the blank window sending one trivial request a tick, median of $cpu_rounds" \
  "| $(cpu_cell cpu.floor) | blank window | $(calc "%.2f" "$cpu_floor / $cpu_blank") (schedstat) | — | — |"
# wl_cell NAME: program + sway on a CPU, and the share of a core.
wl_cell() {
  local program server
  program=$(get "$1" cpu_program_ms)
  server=$(get "$1" cpu_server_ms)
  echo "$program + $server ms ($(calc "%.1f" "100 * ($program + $server) / ($ticks * 10)")% of a core)"
}
wl_ms() { echo $(($(get "$1" cpu_program_ms) + $(get "$1" cpu_server_ms))); }
if [ -f "$work/wl.saver" ]; then
  # Against the floor: the blank lock commits nothing, so a ratio to it is mostly its own
  # wake-ups, which move by half between runs.
  echo "| CPU while saving on Wayland, program + sway, $ticks ticks, median of $cpu_rounds" \
    "| $(wl_cell wl.saver) | the floor: $(wl_cell wl.floor)" \
    "| $(calc "%.2f" "$(wl_ms wl.saver) / $(wl_ms wl.floor)") | ratio ≤ 2.25" \
    "| $(met "$(wl_ms wl.saver) <= 2.25 * $(wl_ms wl.floor)") |"
  echo "| the floor on Wayland: the blank lock damaging one pixel a tick, median of $cpu_rounds" \
    "| $(wl_cell wl.floor) | blank lock | $(calc "%.2f" "$(wl_ms wl.floor) / $(wl_ms wl.blank)")" \
    "| — | — |"
else
  echo "| CPU while saving on Wayland | not run: $wayland_missing | — | — | — | — |"
fi
pixels_row "pixels per tick that the saver sends (RECORD), mean / max over a cycle" requests \
  request goal
pixels_row "pixels per tick that the server reports (DAMAGE), mean / max" damage.idle damage
echo "| start-up to first dot, median of 20 | $up_saver ms" \
  "| blank window until black: $up_blank ms | $up_ratio | ≤ 150 ms and ratio ≤ 1.5" \
  "| $(met "$up_saver <= 150 && $up_ratio <= 1.5") |"
echo "| dismissal, key press to process gone, median of 20 | $off_saver ms" \
  "| blank window quitting: $off_blank ms | $(calc "%.2f" "$off_saver / $off_blank")" \
  "| ≤ 30 ms | $(met "$off_saver <= 30") |"
echo "| unlock check, one CheckPassword ($iterations iterations), best of $((rounds * 5))" \
  "| $check_ms ms | openssl kdf, best of $((rounds * 5)): $kdf_net ms" \
  "($kdf_ms ms less $kdf_start_ms ms start-up)" \
  "| $unlock_ratio | ratio ≤ 1.1 | $(met "$unlock_ratio <= 1.1") |"
echo "| peak RSS while saving (VmHWM) | $(mb "$hwm_saver") MB | blank window: $(mb "$hwm_blank") MB" \
  "| $(calc "%.2f" "$hwm_saver / $hwm_blank") | ≤ 40 MB | $(met "$hwm_saver * 1024 <= 40e6") |"
if $soak; then
  grow_saver=$(calc "%d" "$(get soak.saver rss_late_kb) - $(get soak.saver rss_early_kb)")
  grow_blank=$(calc "%d" "$(get soak.blank rss_late_kb) - $(get soak.blank rss_early_kb)")
  echo "| RSS growth from 10 s to 10 min of saving | $grow_saver kB" \
    "| blank window: $grow_blank kB | — | ≤ 1 MB | $(met "$grow_saver * 1024 <= 1e6") |"
else
  echo "| RSS growth from 10 s to 10 min of saving | not run (--soak) | — | — | ≤ 1 MB | — |"
fi
echo "| ticks per second over a cycle, idle | $rate_idle /s | — | — | 100 ± 2 /s" \
  "| $(met "$rate_idle >= 98 && $rate_idle <= 102") |"
echo "| largest gap between two ticks, idle | $gap_idle ms | — | — | ≤ 25 ms" \
  "| $(met "$gap_idle <= 25") |"
for kind in $loops; do
  echo "| another window over the saver, $kind in a loop for 10 s" \
    "($(get "loop.$kind" loop_rounds_per_second) a second): share of screen reads showing it" \
    "| $(get "loop.$kind" loop_shown_share) (program $(calc "%.0f" "100 * $(get "loop.$kind" loop_program_core)")%," \
    "Xvfb $(calc "%.0f" "100 * $(get "loop.$kind" loop_server_core)")% of a core) | — | — | 0" \
    "| $(met "$(get "loop.$kind" loop_shown_share) == 0") |"
done
echo "| ticks per second over a cycle, $busy busy-loop processes" \
  "| $rate_busy /s (largest gap $(get damage.busy max_gap_ms) ms) | — | — | ≥ 90 /s" \
  "| $(met "$rate_busy >= 90") |"
