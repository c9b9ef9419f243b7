# shellcheck shell=bash
# shellcheck disable=SC2154 # work and probe are the sourcing script's
# The parts of bench/run.sh and bench/win32/run.sh that are the same: a private
# X server, the probe's runs and their key=value output, and the arithmetic of
# the table. Sourced after $work (a scratch folder) and $probe are set.

# Starts a fresh private X server and points DISPLAY at it; sets xvfb_pid. The
# root is white so that the reference's black window shows when it is drawn.
start_xvfb() {
  local fifo=$work/displayfd number fd
  rm -f "$fifo"
  mkfifo "$fifo"
  exec {fd}<>"$fifo" # held open both ways: no open blocks, and read can time out
  # -noreset: a reset as the last client leaves would drop one still connecting.
  Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -wr -nolisten tcp 3>"$fifo" 2>>"$work/xvfb.log" &
  xvfb_pid=$!
  if ! read -r -t 10 number <&"$fd"; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  exec {fd}<&-
  export DISPLAY=:$number
}

stop_xvfb() {
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
}

# measure NAME PROBE-ARGS...: the probe's key=value lines go to $work/NAME.
measure() {
  local name=$1
  shift
  echo "measuring: $name" >&2
  if ! "$probe" "$@" >"$work/$name"; then
    echo "measuring $name failed" >&2
    exit 1
  fi
}

# get NAME KEY: one value the probe printed.
get() { sed -n "s/^$2=//p" "$work/$1"; }

calc() { awk "BEGIN { printf \"$1\", $2 }"; }
met() { if awk "BEGIN { exit !($1) }"; then echo yes; else echo no; fi; }

# median NAME ROUNDS KEY...: copies the round of NAME.1 to NAME.ROUNDS whose
# KEYs add up to the median to $work/NAME.
median() {
  local name=$1 rounds=$2 r key sum round
  shift 2
  round=$(for r in $(seq "$rounds"); do
    sum=0
    for key in "$@"; do
      sum=$((sum + $(get "$name.$r" "$key")))
    done
    echo "$sum $r"
  done | sort -n | sed -n "$(((rounds + 1) / 2))p" | cut -d' ' -f2)
  cp "$work/$name.$round" "$work/$name"
}
