#!/bin/sh
# Installs the Debian packages that building, running and testing Veltrin need.
set -eu
PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libgl-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xautolock xss-lock dbus-daemon libglib2.0-bin python3-dbus python3-gi
  libxcb1-dev libxcb-xfixes0-dev libxcb-randr0-dev libxcb-shape0-dev libxcb-composite0-dev libxcb-xtest0-dev libxcb-damage0-dev libxcb-record0-dev libxcb-xinput-dev
  xvfb xdotool openbox x11-utils x11-xserver-utils fontconfig fonts-comic-neue fonts-liberation2 imagemagick
  xfwm4 xfconf i3-wm awesome picom enlightenment gnome-shell dunst libnotify-bin dbus-daemon dbus-bin dbus-x11
  xserver-xorg-core xserver-xorg-video-dummy
  clang-14 libclang-rt-14-dev hyperfine openssl time
  dpkg-dev file debootstrap"
# The Windows build and its tests under Wine: sh scripts/deps.sh windows
if [ "${1:-}" = windows ]; then
  PACKAGES="$PACKAGES g++-mingw-w64-x86-64-posix googletest wine wine64"
fi
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
