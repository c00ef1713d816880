#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, starts the private Firebird test server, runs every test
# and stops the server again. Exit status: that of the tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QX_BUILD:-$root/build/tests}

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_FB_STATE="$build/fbserver"
cmake --build "$build" -j"$(nproc)"

"$root/tools/fbserver.sh" start "$build/fbserver"
trap '"$root/tools/fbserver.sh" stop "$build/fbserver"' EXIT
ctest --test-dir "$build" --output-on-failure --timeout 900

# The operations' tests once more under ThreadSanitizer, in a tree of their own: the
# runs, the packing and a writer of the product on threads of their own.
tsan="$build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TSAN=ON -DQX_BUILD_BENCH=OFF \
  -DQX_FB_STATE="$build/fbserver"
cmake --build "$tsan" -j"$(nproc)" --target TestOperations TestRestoreFaults
TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 detect_deadlocks=0 die_after_fork=0" \
  ctest --test-dir "$tsan" -R '^(TestOperations|TestRestoreFaults)$' --output-on-failure --timeout 1800

# The libFuzzer harnesses of the version reader, the INI reader and the backup file's
# header reader: a clang tree of their own, each harness over its seed corpus and then
# a short run of fresh inputs.
fuzz="$build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQX_BUILD_FUZZERS=ON -DQX_SANITIZE=ON -DQX_BUILD_TESTS=ON -DQX_BUILD_BENCH=OFF
cmake --build "$fuzz" -j"$(nproc)" --target FuzzVersionInfo FuzzIniFile FuzzBackupHeader
for harness in FuzzVersionInfo FuzzIniFile FuzzBackupHeader; do
  scratch=$(mktemp -d)
  "$fuzz/tests/fuzz/$harness" -max_total_time="${QX_FUZZ_SECONDS:-30}" -print_final_stats=1 \
    "$scratch" "$root/tests/fuzz/corpus/$harness" 2>&1 | tail -n 40
  rm -rf "$scratch"
done
