#!/bin/sh
# Builds, once, the Debian 13 (trixie) root whose sway the Wayland tests run,
# with its swayidle: Debian 12's compositors lack the session lock. An older
# root without swayidle is built again. A root that cannot be built here skips
# those tests: one line says why, and exit status 77 tells ctest.
set -eu
root=$1
[ -x "$root/usr/bin/sway" ] && [ -x "$root/usr/bin/swayidle" ] && exit 0
skip() {
  echo "$1" | tee "$root.skipped"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "no sway root: building $root with debootstrap needs root"
command -v debootstrap >/dev/null || skip "no sway root: debootstrap is not installed"
rm -rf "$root" "$root.new" "$root.skipped"
debootstrap --variant=minbase --include=sway,swaybg,swayidle trixie "$root.new" >"$root.log" 2>&1 ||
  skip "no sway root: debootstrap could not install trixie's sway (see $root.log)"
# wlroots shares its buffers through shm_open, which needs no more than the folder.
mkdir -p "$root.new/dev/shm"
chmod 1777 "$root.new/dev/shm"
mv "$root.new" "$root"
