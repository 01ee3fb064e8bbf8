#!/usr/bin/env bash
# Sets up, builds and starts VornixSuite32. With a display the window opens;
# without one, the command line shows what it finds.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target VornixSuite32 vornix firmware_container

# The update server on loopback: the update check answers, and flashing the
# simulated ESCs with the demonstration firmware is allowed.
read -r server_settings server_pid < <(scripts/demo-server)
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
export VORNIX_SERVER_SETTINGS="$server_settings"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/bin/VornixSuite32 "$@"
  exit
fi

build/bin/vornix --version
build/bin/vornix folders
echo
echo "Ports, with the built-in simulated devices:"
build/bin/vornix ports
echo
echo "Firmware images (the demonstration container for the simulated ESC):"
build/bin/vornix firmware list
echo
echo "The simulated flight controller with four ESCs behind it:"
build/bin/vornix -i fc -p sim:fc info
echo
echo "Their settings:"
build/bin/vornix -i fc -p sim:fc read
echo
echo "Update check against the reference server on loopback:"
build/bin/vornix update check || true
echo
echo "No display found. To open the window, run ./run.sh from a desktop session,"
echo "or under a virtual display: xvfb-run -a ./run.sh"
