#!/bin/sh
# Builds Veltrin and runs it; any switch is passed on (none runs the saver).
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh -DVELTRIN_TESTS=OFF -DVELTRIN_BENCH=OFF >&2
exec build/src/Veltrin.scr "$@"
