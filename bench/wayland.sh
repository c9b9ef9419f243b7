# shellcheck shell=bash
# shellcheck disable=SC2154 # work, ticks and get are the sourcing script's
# The Wayland rows of bench/run.sh: a lock client on Debian 13's sway, headless
# in the trixie root that the tests build, with one 1920x1080 output. Sourced
# after bench/common.sh.

# Starts sway as nobody in $wayland_root, sets sway_pid (sway itself) and
# WAYLAND_SOCKET_PATH.
start_sway() {
  local inside
  sway_runtime=$(mktemp -d "$wayland_root/tmp/veltrin-bench.XXXXXX")
  chown 65534:65534 "$sway_runtime"
  inside=/${sway_runtime#"$wayland_root"/}
  printf 'xwayland disable\noutput * bg #204080 solid_color\noutput HEADLESS-1 mode 1920x1080\n' \
    >"$sway_runtime/config"
  chroot --userspec=65534:65534 "$wayland_root" /usr/bin/env -i PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR="$inside" HOME="$inside" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 sway -c "$inside/config" \
    >>"$work/sway.log" 2>&1 &
  sway_pid=$!
  WAYLAND_SOCKET_PATH=$sway_runtime/wayland-1
  for _ in $(seq 100); do
    [ -S "$WAYLAND_SOCKET_PATH" ] && return
    sleep 0.1
  done
  echo "sway did not start:" >&2
  cat "$work/sway.log" >&2
  exit 1
}

stop_sway() {
  kill "$sway_pid"
  wait "$sway_pid" 2>/dev/null || true
  rm -rf "$sway_runtime"
}

# The centre pixel of the output as rrggbb (grim).
centre_pixel() {
  WAYLAND_DISPLAY=$WAYLAND_SOCKET_PATH grim -t ppm -g "960,540 1x1" - 2>/dev/null |
    tail -c 3 | od -An -tx1 | tr -d ' \n'
}

on_cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }

# measure_lock NAME COLOUR -- COMMAND...: from the moment the centre of the
# screen shows COLOUR, the time on a CPU of COMMAND and of sway over $ticks
# ticks of 10 ms, as cpu_program_ms and cpu_server_ms in $work/NAME.
measure_lock() {
  local name=$1 colour=$2 client a0 s0 a1 s1
  shift 3
  echo "measuring: $name" >&2
  env -i HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    WAYLAND_DISPLAY="$WAYLAND_SOCKET_PATH" "$@" >"$work/$name.log" 2>&1 &
  client=$!
  for _ in $(seq 100); do
    [ "$(centre_pixel)" = "$colour" ] && break
    sleep 0.1
  done
  if [ "$(centre_pixel)" != "$colour" ]; then
    echo "measuring $name failed: the screen never showed $colour" >&2
    cat "$work/$name.log" >&2
    exit 1
  fi
  a0=$(on_cpu_ns "$client")
  s0=$(on_cpu_ns "$sway_pid")
  sleep "$(calc "%.2f" "$ticks / 100")"
  a1=$(on_cpu_ns "$client")
  s1=$(on_cpu_ns "$sway_pid")
  kill "$client"
  wait "$client" 2>/dev/null || true
  printf 'cpu_program_ms=%d\ncpu_server_ms=%d\n' $(((a1 - a0) / 1000000)) \
    $(((s1 - s0) / 1000000)) >"$work/$name"
}
