#!/usr/bin/env bash
# Everything from a fresh Debian 12 machine to a passing test suite: installs the packages, builds the
# optimised build (with Debian's flags) and the sanitizer build, starts a private print server, runs every
# test in both builds, then builds, checks, installs and purges the Debian package, and stops the server
# whatever happened.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh
# The optimised build is made with Debian's own flags (hardening included), as a package build passes them,
# so a warning that only optimisation or fortification shows fails here.
(
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
  bash scripts/build.sh "$here/build" -DCMAKE_BUILD_TYPE=None
)
bash scripts/build.sh "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF

server=$(mktemp -d /tmp/tarnwick-print-server.XXXXXX)
trap 'bash "$here/scripts/print-server.sh" stop "$server"; rm -rf "$server"' EXIT
bash scripts/print-server.sh start "$server" >/dev/null
# shellcheck disable=SC1091
source "$server/env"

# The server is running: tests that need it fail, rather than skip, when they cannot reach it.
export TARNWICK_TEST_SERVER_EXPECTED=1

# Leaks are reported at each test program's exit; only named leaks of the libraries below us are let be.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$here/scripts/leak-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== fuzzing one document through the rasteriser (short run)"
bash "$here/scripts/fuzz.sh" 60
# Every test case is an entry of its own; they run side by side, one per core the test command may use
# (each gets queues or a server of its own where it needs them). No single case takes near the bound.
jobs=$(nproc)
echo "== tests (optimised build, $jobs at a time)"
ctest --test-dir "$here/build" --output-on-failure -j "$jobs" --timeout 900
echo "== tests (address and undefined-behaviour sanitizers, $jobs at a time)"
ctest --test-dir "$here/build-asan" --output-on-failure -j "$jobs" --timeout 900
echo "== Debian package: lintian, installed on this machine, used, purged"
bash "$here/scripts/package-test.sh"
