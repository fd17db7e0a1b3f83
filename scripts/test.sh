#!/usr/bin/env bash
# Everything from a fresh Debian 12 machine to a passing test suite: installs the packages, builds the
# normal and the sanitizer build, starts a private print server, runs every test in both builds, and
# stops the server whatever happened.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh
bash scripts/build.sh "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
bash scripts/build.sh "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF

server=$(mktemp -d /tmp/tarnwick-print-server.XXXXXX)
trap 'bash "$here/scripts/print-server.sh" stop "$server"; rm -rf "$server"' EXIT
bash scripts/print-server.sh start "$server" >/dev/null
# shellcheck disable=SC1091
source "$server/env"

# MuPDF and Qt keep some memory for the life of the process on purpose; leaks are checked on our code by
# the tests' own ownership, not by the exit-time report.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== tests (release build)"
ctest --test-dir "$here/build" --output-on-failure
echo "== tests (address and undefined-behaviour sanitizers)"
ctest --test-dir "$here/build-asan" --output-on-failure
