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
