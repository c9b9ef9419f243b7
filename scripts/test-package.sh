#!/bin/sh
# Tries the Debian package as a new user meets it: apt-get installs it into a
# pristine Debian 12 root (minbase), so its dependencies come from the
# archive; the saver runs there on an Xvfb of the host, must cover the screen
# and show the dot, and must end with status 0 on a key; then apt-get purges
# it and none of its files may be left. Needs root, for debootstrap, chroot
# and a network namespace of its own.
set -eu
cd "$(dirname "$0")/.."
build=$(pwd)/build-deb

fail() {
  echo "package test: $*" >&2
  exit 1
}

# Runs in a network namespace of its own, where no other X server can hold the
# display's abstract socket, the one way into it that the root can see.
run_saver() {
  root=$1
  xvfb=""
  saver=""
  trap 'for pid in $saver $xvfb; do kill "$pid" 2>/dev/null || true; done' EXIT
  trap 'exit 1' INT TERM HUP
  # A white root (-wr): only a window over the whole screen makes its corners black.
  # -noreset: else the server resets whenever its last client leaves, and a
  # reset drops a connection still in its setup: the saver's second one, when
  # its first or a pixel read has just ended. -nolisten unix: a path socket
  # would go in the host's /tmp/.X11-unix, over another server's.
  rm -f "$build/display"
  mkfifo "$build/display"
  Xvfb -displayfd 3 -noreset -wr -screen 0 640x480x24 -nolisten tcp -nolisten unix \
    3>"$build/display" >"$build/xvfb.log" 2>&1 &
  xvfb=$!
  # Xvfb writes the number once it takes connections, or ends and closes the pipe.
  read -r display <"$build/display" || { cat "$build/xvfb.log" >&2; fail "Xvfb did not start"; }
  export DISPLAY=":$display"

  # Straight to chroot: $! must be the saver itself.
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root DISPLAY="$DISPLAY" Veltrin.scr /S \
    2>"$build/saver.log" &
  saver=$!
  # Black corners, the dot's colour at the centre. A cold start in a fresh
  # root may take some seconds.
  shown=""
  pixels=""
  for _ in $(seq 300); do
    pixels=$(import -window root -depth 8 -format \
      '%[hex:p{0,0}] %[hex:p{639,0}] %[hex:p{0,479}] %[hex:p{639,479}] %[hex:p{320,240}]' info: \
      2>/dev/null || true)
    case "$pixels" in
    "000000 000000 000000 000000 FFFFFF" | "000000 000000 000000 000000 00FF00")
      shown=yes
      break
      ;;
    esac
    kill -0 "$saver" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$shown" ] || { cat "$build/saver.log" >&2; fail "the saver did not show (corners and centre: $pixels)"; }

  xdotool key space
  for _ in $(seq 100); do
    kill -0 "$saver" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$saver" 2>/dev/null && fail "the saver did not end on a key"
  status=0
  wait "$saver" || status=$?
  saver=""
  [ "$status" -eq 0 ] || fail "the saver ended with status $status"
}
if [ "${1:-}" = --run-saver ]; then
  run_saver "$2"
  exit 0
fi

if [ "$(id -u)" -ne 0 ] || ! chroot / true 2>/dev/null || ! unshare --net true 2>/dev/null; then
  echo "== package test skipped: it needs root, chroot and unshare"
  exit 0
fi
deb=$(sh scripts/package.sh | tail -n 1)

# The pristine root is made once and kept as a tar in the build tree.
if [ ! -f "$build/root.tar" ]; then
  rm -rf --one-file-system "$build/root.new"
  debootstrap --variant=minbase bookworm "$build/root.new" http://deb.debian.org/debian \
    >"$build/debootstrap.log" 2>&1 || { tail -n 20 "$build/debootstrap.log"; exit 1; }
  rm -f "$build/root.new/var/cache/apt/archives/"*.deb
  tar -C "$build/root.new" -cf "$build/root.tar.part" .
  mv "$build/root.tar.part" "$build/root.tar"
  rm -rf --one-file-system "$build/root.new"
fi

root=$(mktemp -d "$build/root.XXXXXX")
cleanup() {
  # Never remove the root while anything is mounted in it.
  if mountpoint -q "$root/proc"; then
    umount "$root/proc" || umount -l "$root/proc"
  fi
  mountpoint -q "$root/proc" || rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive "$@"
}

tar -C "$root" -xf "$build/root.tar"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
# The root's device nodes come from debootstrap; only /proc is mounted.
mount -t proc proc "$root/proc"

in_root apt-get update -q >"$build/apt.log" 2>&1 || { cat "$build/apt.log"; fail "apt-get update failed"; }
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >>"$build/apt.log" 2>&1 ||
  { cat "$build/apt.log"; fail "apt-get install failed"; }
in_root dpkg -L veltrin >"$build/files.txt"
grep -qx /usr/bin/Veltrin.scr "$build/files.txt" || fail "no /usr/bin/Veltrin.scr in the package"

unshare --net sh scripts/test-package.sh --run-saver "$root"

in_root apt-get purge -y -q veltrin >>"$build/apt.log" 2>&1 || { cat "$build/apt.log"; fail "apt-get purge failed"; }
# A folder may stay only when another package owns it.
while read -r path; do
  if [ -d "$root$path" ] && [ ! -L "$root$path" ]; then
    in_root dpkg -S "$path" >/dev/null 2>&1 || fail "$path left after purge"
  elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
    fail "$path left after purge"
  fi
done <"$build/files.txt"
echo "package test: installed, ran, ended with status 0 and purged; $(wc -l <"$build/files.txt") paths checked"
