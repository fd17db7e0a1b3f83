#!/usr/bin/env bash
# Pictures of the window on a virtual X display: idle with a few documents, in the middle of a batch with
# its busy animation and page progress bar, the about box, the context menu of a row that failed
# (random.pdf is no document), and the batch being stopped, then stopped. The batch prints to a private
# print server started for the run. Then the window's guards: the question a start asks over finished rows,
# a 300-document batch mid-way, and the window at twice the scale on a 1600x1000 screen. And the row dialog
# and rows with tickets of their own, a row printed in part, and the question between the passes of 手动双面.
#
#   scripts/screenshots.sh OUTPUT_FOLDER [BUILD_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: $0 OUTPUT_FOLDER [BUILD_FOLDER]}
build=${2:-$here/build}
mkdir -p "$out"
out=$(cd "$out" && pwd)

ninja -C "$build" window_screenshots trap_screenshots ticket_screenshots fixtures >/dev/null

server=$(mktemp -d /tmp/tarnwick-screenshots.XXXXXX)
trap 'bash "$here/scripts/print-server.sh" stop "$server"; rm -rf "$server"' EXIT
bash "$here/scripts/print-server.sh" start "$server" >/dev/null
# shellcheck disable=SC1091
source "$server/env"
# What the window remembers stays in the run's folder, never in the user's configuration.
export XDG_CONFIG_HOME="$server/config"
# The window selects the print system's default: make it the private server's printer for this run only.
export PRINTER=$TARNWICK_TEST_PRINTER

fixtures=$build/fixtures
# A long document keeps the batch running while the picture is taken.
long="$server/long-report.pdf"
mutool merge -o "$long" $(for _ in $(seq 40); do echo "$fixtures/twelve-pages.pdf"; done)
# New rows go on top: the short document prints first, then the damaged one fails, then the long one is
# seen mid-document.
xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/tests/ui/window_screenshots" "$out" \
  "$fixtures/two-pages.xps" "$fixtures/landscape.pdf" "$long" "$fixtures/random.pdf" \
  "$fixtures/two-pages.pdf"

# The row dialog, and rows with tickets of their own, on the queue with trays and more paper sizes.
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/ui/ticket_screenshots" "$out" \
  "$fixtures/twelve-pages.pdf" "$fixtures/mixed-sizes.pdf" "$fixtures/two-pages.pdf" "$fixtures/two-pages.xps" \
  "$fixtures/broken-second-page.pdf"

# The guards print to the PDF destination: keep its files in the scratch folder.
export TARNWICK_PDF_OUTPUT="$server/pdf-output"
# Most of the 300 documents do not exist and fail at once; their errors are no news here.
quiet() { "$@" 2> >(grep -v '^cannot open document' >&2); }
quiet xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/ui/trap_screenshots" "$out" "$long"
# At twice the scale the window still fits a 1600x1000 screen with every button in sight.
scaled="$server/scaled"
QT_SCALE_FACTOR=2 quiet xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/ui/trap_screenshots" "$scaled" "$long"
cp "$scaled/opened.png" "$out/opened-scale-2.png"
cp "$scaled/long-batch.png" "$out/long-batch-scale-2.png"
