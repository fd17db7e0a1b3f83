#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh [FOLDER] [extra cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$here/build}
shift || true
cmake -S "$here" -B "$folder" -G Ninja "$@" >/dev/null
cmake --build "$folder" --parallel "$(nproc)"
