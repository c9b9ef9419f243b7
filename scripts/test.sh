#!/bin/sh
# Builds Veltrin and runs every test: the normal build, which also compiles the
# benchmarks so that they keep up with the code, the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and then the Windows build
# under Wine. Fails on a formatting difference or a clang-tidy warning in any
# source file, tests and benchmarks included, too. The two suites run at the
# same time, which also shows that they keep out of each other's way. Each
# gets as many jobs as there are cores: ctest counts tests, not cores, and
# most of a test's time goes to waiting on its X server, so the two share the
# cores about evenly; half the jobs each made the run take twice as long.
# clang-tidy is all work: beside the suites only on a machine of 4 cores or
# more; on a smaller one it runs after them, where it takes no core from a
# test's programs.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh test

echo "== clang-format"
find . \( -path './build*' -o -path './.git' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
  xargs clang-format --dry-run --Werror
echo "== secrets compared in constant time"
sh scripts/check-secrets.sh

sh scripts/build.sh -DVELTRIN_TESTS=ON -DVELTRIN_BENCH=ON
BUILD_DIR=build-asan sh scripts/build.sh -DVELTRIN_TESTS=ON -DVELTRIN_BENCH=OFF -DVELTRIN_SANITIZE=ON

jobs=$(nproc)
# The Windows files and the Wine tests' host side are built by
# scripts/test-windows.sh, and checked after it.
tidy() {
  find src tests bench \( -path src/platform/win32 -o -path tests/wine -o -path bench/win32 \) \
    -prune -o -name '*.cpp' -print |
    xargs -P "$jobs" -n 1 clang-tidy -p build --quiet --warnings-as-errors='*' >build/tidy.log 2>&1
}
if [ "$jobs" -ge 4 ]; then
  tidy &
  tidy_pid=$!
fi
suite() {
  (cd "$1" && ctest -j"$jobs" --output-on-failure) >"$1/ctest.log" 2>&1
}
suite build &
normal=$!
(
  # Qt and fontconfig keep caches until exit, which LeakSanitizer would report.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
  suite build-asan
) &
sanitized=$!
failed=""
wait "$normal" || failed="$failed build"
wait "$sanitized" || failed="$failed build-asan"
if [ -n "${tidy_pid:-}" ]; then
  wait "$tidy_pid" || failed="$failed clang-tidy"
else
  tidy || failed="$failed clang-tidy"
fi
echo "== clang-tidy"
cat build/tidy.log
for dir in build build-asan; do
  echo "== ctest in $dir"
  cat "$dir/ctest.log"
done

echo "== Windows build under Wine"
sh scripts/test-windows.sh || failed="$failed windows"
# The Windows backend and the Windows programs of the tests and benchmarks,
# checked against the MinGW headers they are built with; then the host side
# of the tests under Wine.
gcc_include=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
echo "== clang-tidy, Windows files"
find src/platform/win32 bench/win32 tests/wine/TopmostWindow.cpp -name '*.cpp' |
  xargs -P "$jobs" -n 1 clang-tidy -p build-win --quiet --warnings-as-errors='*' \
    --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-isystem"$gcc_include" \
    --extra-arg=-isystem"$gcc_include/x86_64-w64-mingw32" || failed="$failed clang-tidy-windows"
find tests/wine -name '*.cpp' ! -name TopmostWindow.cpp |
  xargs -P "$jobs" -n 1 clang-tidy -p build-wine-e2e --quiet --warnings-as-errors='*' ||
  failed="$failed clang-tidy-wine"

echo "== Debian package in a pristine Debian 12 root"
sh scripts/test-package.sh || failed="$failed package"

if [ -n "$failed" ]; then
  # A CI log may keep only its end: name the failed cases and their failures here.
  for dir in build build-asan; do
    if grep -qs 'tests FAILED:' "$dir/ctest.log"; then
      echo "== failures in $dir"
      grep -A4 ': Failure$' "$dir/ctest.log" | cut -c1-300
      sed -n '/tests FAILED:/,$p' "$dir/ctest.log"
    fi
  done
  echo "== failed in:$failed"
  exit 1
fi
