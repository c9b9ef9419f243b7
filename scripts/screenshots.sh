#!/bin/sh
# Renders the pictures in docs/screenshots/ on a private Xvfb with openbox,
# with throw-away settings. Every wait is for a condition, and gives up after
# a few seconds.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
sh scripts/build.sh -DVELTRIN_TESTS=OFF -DVELTRIN_BENCH=OFF >/dev/null
out=docs/screenshots
saver=build/src/Veltrin.scr
mkdir -p "$out"

tmp=$(mktemp -d)
xvfb="" wm="" running=""
fail() {
  echo "screenshots.sh: $*" >&2
  exit 1
}
# Ends a process this script started, and waits for it: TERM, then KILL.
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  n=0
  while [ "$n" -lt 40 ] && ! gone "$1"; do
    n=$((n + 1))
    sleep 0.05
  done
  gone "$1" || kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop "$running"
  stop "$wm"
  stop "$xvfb"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# Nothing of the user's: settings, display, session bus (a socket that is not
# there, so that Qt does not start a bus of its own) or Qt overrides.
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
  XDG_CACHE_HOME="$tmp/cache" XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp/run" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" QT_QPA_PLATFORM=xcb
unset XAUTHORITY WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR \
  QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Whether a child of this script has ended (a zombie counts as ended).
gone() {
  case $(ps -o stat= -p "$1" 2>/dev/null) in
  "" | Z*) return 0 ;;
  *) return 1 ;;
  esac
}
# Runs the command every 50 ms until it succeeds, for at most $1 seconds.
waitfor() {
  limit=$(($1 * 20)) what=$2 n=0
  shift 2
  until "$@"; do
    n=$((n + 1))
    [ "$n" -lt "$limit" ] || fail "gave up waiting for $what"
    sleep 0.05
  done
}
# Waits for the program started last to end, and checks that it ended well.
ended() {
  waitfor 10 "$1 to end" gone "$running"
  wait "$running" || fail "$1 ended with status $?"
  running=""
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
waitfor 10 "Xvfb" test -s "$tmp/display"
display=$(cat "$tmp/display")
export DISPLAY=":$display"
openbox >/dev/null 2>&1 &
wm=$!
waitfor 10 "openbox" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# The window that has the keyboard focus, once it is one with this title.
focused() { [ "$(xdotool getwindowfocus -f getwindowname 2>/dev/null)" = "$1" ]; }
focus() {
  waitfor 10 "a window titled $1 to take the focus" focused "$1"
  xdotool getwindowfocus -f
}
# The window's ancestor on the root: the window manager's frame, or for the
# windows over the locked screen the program's own.
toplevel() {
  w=$1
  while :; do
    tree=$(xwininfo -tree -id "$w") || return 1
    parent=$(echo "$tree" | awk '/Parent window id:/{print $4}')
    [ "$parent" != "$(echo "$tree" | awk '/Root window id:/{print $4}')" ] || break
    w=$parent
  done
  echo "$w"
}
# The window's area on the screen, its border included, as a crop geometry.
area() {
  xwininfo -id "$1" >"$tmp/info" || return 1
  awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} /Border width/{b=$3}
    END{print w+2*b "x" h+2*b "+" x-b "+" y-b}' "$tmp/info"
}
picture() { import -window root -crop "$1" +repage rgb:- | md5sum; }
# Waits until the area shows more than one colour, differs from the picture
# $2 (if given) and holds still for 0.3 s: the window is drawn.
drawn() {
  before=${2:-} last="" n=0
  while :; do
    now=$(picture "$1")
    if [ "$now" = "$last" ] && [ "$now" != "$before" ] &&
      [ "$(import -window root -crop "$1" +repage -format %k info:)" -gt 1 ]; then
      return 0
    fi
    last=$now n=$((n + 1))
    [ "$n" -lt 30 ] || fail "gave up waiting for the window at $1 to be drawn"
    sleep 0.3
  done
}
shoot() { import -window root -crop "$1" +repage "$out/$2"; }
# The colour of a pixel of the screen, as six hex digits.
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 rgb:- | od -An -tx1 | tr -d ' \n'
}
colour() { [ "$(pixel "$1" "$2")" = "$3" ]; }

"$saver" /C &
running=$!
id=$(focus About)
top=$(toplevel "$id")
about=$(area "$top")
drawn "$about"
shoot "$about" about.png
xdotool key alt+F4
ended "the About box"

"$saver" /A &
running=$!
id=$(focus Password)
top=$(toplevel "$id")
setup=$(area "$top")
drawn "$setup"
empty=$(picture "$setup")
xdotool type --delay 30 'open sesame'
drawn "$setup" "$empty"
shoot "$setup" setup.png
xdotool key Tab space
ended "the setup dialog"

# 1024x768: the dot is centred on (512, 384) and grows 3 px a tick, 1 to
# 1000 white, then 1 to 1000 green.
"$saver" /S &
running=$!
waitfor 10 "the white dot" colour 712 384 ffffff
import -window root "$out/saver-white.png"
waitfor 10 "the green dot" colour 692 384 00ff00
import -window root "$out/saver-green.png"

xdotool key x
client=$(focus Password)
top=$(toplevel "$client")
prompt=$(area "$top")
drawn "$prompt"
empty=$(picture "$prompt")
xdotool type --delay 30 'wrong'
drawn "$prompt" "$empty"
shoot "$prompt" prompt.png
xdotool key Tab space
waitfor 10 "the prompt to close" sh -c "! xwininfo -id $client | grep -q IsViewable"
id=$(focus Password)
[ "$id" != "$client" ] || fail "the prompt kept the focus"
top=$(toplevel "$id")
message=$(area "$top")
drawn "$message"
import -window root "$out/wrong-password.png"
# Space presses OK and its release closes the message, so that no key
# reaches the saver after it.
xdotool key space
waitfor 10 "the message to close" sh -c '! xdotool search --onlyvisible --name "^Password\$"'

xdotool key x
focus Password >/dev/null
xdotool type --delay 30 'open sesame'
xdotool key Tab space
ended "the saver"
echo "screenshots written to $out/"
