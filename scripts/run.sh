#!/usr/bin/env bash
# Everything from a fresh Debian 12 machine to a running Tarnwick: installs the packages, builds (build/),
# then starts the window. Without the window (or without a display to show it on) it prints the project's
# sample document with tarnwick-print instead: on the default printer, or as a PDF file when the machine
# has no printer, and says where it went.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh
bash scripts/build.sh "$here/build"

if [ -x build/app/tarnwick ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/app/tarnwick "$@"
fi
if [ -x build/app/tarnwick ]; then
  echo "No display to show the window on: printing the sample document instead." >&2
fi
echo "Printing $here/res/sample.pdf with tarnwick-print:"
build/cli/tarnwick-print "$here/res/sample.pdf"
