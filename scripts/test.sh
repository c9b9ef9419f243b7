#!/bin/sh
# Builds Veltrin and runs every test: the normal build, which also compiles the
# benchmarks so that they keep up with the code, then the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh -DVELTRIN_TESTS=ON -DVELTRIN_BENCH=ON
(cd build && ctest -j"$(nproc)" --output-on-failure)
BUILD_DIR=build-asan sh scripts/build.sh -DVELTRIN_TESTS=ON -DVELTRIN_BENCH=OFF -DVELTRIN_SANITIZE=ON
# Qt and fontconfig keep caches until exit, which LeakSanitizer would report.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
(cd build-asan && ctest -j"$(nproc)" --output-on-failure)
