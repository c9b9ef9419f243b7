#!/bin/sh
# Builds the Debian package in Release into build-deb/ and prints its path.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh package
# Debian's hardening flags (stack protector, fortify, relro, bind now).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"  # CMake reads no CPPFLAGS
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DVELTRIN_TESTS=OFF -DVELTRIN_BENCH=OFF >/dev/null
cmake --build build-deb -j"$(nproc)"
(cd build-deb && cpack -G DEB >cpack.log 2>&1) || { cat build-deb/cpack.log; exit 1; }
echo "$(pwd)/build-deb/veltrin_1.0_amd64.deb"
