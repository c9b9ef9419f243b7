#!/bin/sh
# Renders the pictures in docs/screenshots/ on a private Xvfb with openbox.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh -DVELTRIN_TESTS=OFF -DVELTRIN_BENCH=OFF >/dev/null
out=docs/screenshots
mkdir -p "$out"
home=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

exec 3>"$home/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
while [ ! -s "$home/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$home/display")"
openbox >/dev/null 2>&1 &
sleep 1

saver=build/src/Veltrin.scr
window() { xdotool search --sync --onlyvisible --name "^$1\$" | tail -n 1; }
# The window and its frame, as the user sees it.
shoot() { import -window root -crop "$(xwininfo -frame -id "$1" |
  awk '/Width/{w=$2}/Height/{h=$2}/Absolute upper-left X/{x=$4}/Absolute upper-left Y/{y=$4}
       END{print w+4 "x" h+4 "+" x-2 "+" y-2}')" +repage "$out/$2"; }

"$saver" /C &
shoot "$(window About)" about.png
xdotool key alt+F4
wait $!

"$saver" /A &
setup=$(window Password)
xdotool type --delay 30 'open sesame'
shoot "$setup" setup.png
xdotool key Tab space
wait $!

"$saver" /S &
sleep 1.5
import -window root "$out/saver-white.png"
sleep 3
import -window root "$out/saver-green.png"
xdotool key x
prompt=$(window Password)
xdotool type --delay 30 'wrong'
shoot "$prompt" prompt.png
xdotool key Tab space
sleep 1
import -window root "$out/wrong-password.png"
xdotool key Return
sleep 0.5
# The key's release may already have reached the saver and opened the prompt.
xdotool search --onlyvisible --name '^Password$' >/dev/null || xdotool key x
window Password >/dev/null
xdotool type --delay 30 'open sesame'
xdotool key Tab space
wait $!
echo "screenshots written to $out/"
