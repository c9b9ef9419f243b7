#!/bin/sh
# Fuzzes the switch parser and the verifier decoder with libFuzzer, ASan and
# UBSan, each for the given number of seconds (60 by default). Ends non-zero
# on the first crash; the input that caused it is left in build-fuzz/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
sh scripts/deps.sh test
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DVELTRIN_FUZZ=ON -DVELTRIN_TESTS=OFF \
  -DVELTRIN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_switch fuzz_verifier
for target in switch verifier; do
  corpus=build-fuzz/corpus-$target
  mkdir -p "$corpus"
  (cd build-fuzz && ./fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
    "../$corpus" "../fuzz/seeds/$target")
done
