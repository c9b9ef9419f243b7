#!/bin/sh
# Builds, once, the Debian 13 (trixie) root whose compositors the Wayland tests run: sway with
# swaybg, and labwc with wlr-randr to place its outputs; swayidle for both. Debian 12's
# compositors lack the session lock. An older root without one of them is built again. A root
# that cannot be built here skips those tests: one line says why, and exit status 77 tells ctest.
set -eu
root=$1
programs="sway swaybg swayidle labwc wlr-randr"
built() {
  for program in $programs; do
    [ -x "$root/usr/bin/$program" ] || return 1
  done
}
built && exit 0
skip() {
  echo "$1" | tee "$root.skipped"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "no Wayland root: building $root with debootstrap needs root"
command -v debootstrap >/dev/null || skip "no Wayland root: debootstrap is not installed"
rm -rf "$root" "$root.new" "$root.skipped"
debootstrap --variant=minbase --include="$(echo $programs | tr ' ' ,)" trixie "$root.new" \
  >"$root.log" 2>&1 ||
  skip "no Wayland root: debootstrap could not install trixie's $programs (see $root.log)"
# wlroots shares its buffers through shm_open, which needs no more than the folder.
mkdir -p "$root.new/dev/shm"
chmod 1777 "$root.new/dev/shm"
mv "$root.new" "$root"
