#!/usr/bin/env bash
# Installs what is needed, builds the program, makes a demo installation (five product
# databases on the embedded Firebird engine, no server to start) and starts the tool on
# it. Arguments are passed to the program (e.g. "42 5.10.12.3 CreateBackup").
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QX_BUILD:-$root/build/release}
demo=${QX_DEMO:-$root/build/demo}

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target QXMentes
"$root/tools/make-demo.sh" "$demo" "$build/QXMentes"

echo "Demo installation: $demo (program folder: $demo/program)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  auth="$demo/.Xauthority"
  echo "No display found: starting under Xvfb on :99."
  echo "Screenshot: XAUTHORITY=$auth DISPLAY=:99 import -window root shot.png"
  exec xvfb-run -n 99 -f "$auth" -s "-screen 0 1024x768x24" "$demo/run.sh" "$@"
fi
exec "$demo/run.sh" "$@"
