#!/usr/bin/env bash
# Sets up, builds and starts VornixSuite32. With a display the window opens;
# without one, the command line shows what it finds.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target VornixSuite32 vornix

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/VornixSuite32 "$@"
fi

build/bin/vornix --version
build/bin/vornix folders
echo
echo "Ports, with the built-in simulated devices:"
build/bin/vornix ports
echo
echo "No display found. To open the window, run ./run.sh from a desktop session,"
echo "or under a virtual display: xvfb-run -a ./run.sh"
