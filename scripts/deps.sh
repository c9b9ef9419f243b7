#!/bin/sh
# Installs the Debian packages that Veltrin needs: `sh scripts/deps.sh` (or
# `run`) what building and running need, `package` those and what building
# its Debian package needs, `test` all of them and what the tests, the
# benchmarks, the fuzzers and the Windows build need. Each set is the Depends
# of a small local package, veltrin-run-deps, veltrin-package-deps and
# veltrin-test-deps, so that apt marks what it brings as installed
# automatically, and takes it away again with
#   sudo apt-get purge 'veltrin-*-deps'
#   sudo apt-get autoremove --purge -o APT::AutoRemove::SuggestsImportant=false
# (without the option apt keeps perl and make, which base packages suggest).
set -eu

# One package a line.
run_packages="
cmake
g++
make
pkg-config
qt6-base-dev
qt6-base-dev-tools
libgl-dev
libssl-dev
libxcb1-dev
libxcb-xfixes0-dev
libxcb-randr0-dev
libxcb-shape0-dev
libxcb-xinput-dev
libxcb-composite0-dev
libwayland-dev
wayland-protocols
libxkbcommon-dev
qt6-base-private-dev
fonts-liberation2
fonts-comic-neue
"
package_packages="
dpkg-dev
file
"
test_packages="
libgtest-dev
libgmock-dev
libbenchmark-dev
libxcb-xtest0-dev
libxcb-damage0-dev
libxcb-record0-dev
clang-format
clang-tidy
clang-14
libclang-rt-14-dev
xvfb
xserver-xorg-core
xserver-xorg-video-dummy
x11-utils
x11-xserver-utils
xdotool
weston
debootstrap
grim
wtype
imagemagick
procps
openbox
xfwm4
xfconf
i3-wm
awesome
picom
enlightenment
gnome-shell
dunst
libnotify-bin
xautolock
xss-lock
dbus-daemon
dbus-bin
dbus-x11
libglib2.0-bin
python3-dbus
python3-gi
openssl
hyperfine
time
g++-mingw-w64-x86-64-posix
googletest
wine
wine64
debootstrap
"

case ${1:-run} in
run) sets=run ;;
package) sets="run package" ;;
test) sets="run package test" ;;
*)
  echo "usage: sh scripts/deps.sh [run|package|test]" >&2
  exit 2
  ;;
esac

# The Depends line of a set: its packages joined by ", ".
depends() {
  eval "echo \$$1_packages" | sed 's/ /, /g'
}

# Nothing to do when each set's package is installed with its current list.
stale=""
for set in $sets; do
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}${Depends}' "veltrin-$set-deps" 2>/dev/null)" = \
    "ii $(depends "$set")" ] || stale="$stale $set"
done
[ -n "$stale" ] || exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "deps.sh: packages are missing; run this as root, or install sudo" >&2
    exit 1
  }
  SUDO=sudo
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt reads the files as its own user.
chmod 755 "$work"
debs=""
missing=""
for set in $stale; do
  list=$(depends "$set")
  name=veltrin-$set-deps
  mkdir -p "$work/$name/DEBIAN"
  # A new list is a new version, so that apt replaces the package. Not the
  # metapackages section: apt marks the dependencies of one of those as
  # installed by hand once one of them is removed.
  cat >"$work/$name/DEBIAN/control" <<EOF
Package: $name
Version: 1.$(echo "$list" | cksum | cut -d' ' -f1)
Architecture: all
Maintainer: Veltrin developers <veltrin@localhost>
Section: misc
Priority: optional
Depends: $list
Description: packages that Veltrin's scripts/deps.sh $set needs
 Made by scripts/deps.sh. Purge it and run apt-get autoremove to remove them.
EOF
  dpkg-deb --root-owner-group --build "$work/$name" "$work/$name.deb" >/dev/null
  debs="$debs $work/$name.deb"
  for p in $(eval "echo \$${set}_packages"); do
    dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing="$missing $p"
  done
done

# sudo would drop a variable set in front of it, and debconf would ask. On a
# new machine unattended-upgrades may hold the lock for a while.
apt_get() {
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"
}
[ -z "$missing" ] || apt_get update
apt_get install --no-install-recommends --allow-downgrades $debs
