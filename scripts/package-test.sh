#!/usr/bin/env bash
# The package installed for real: builds the .deb (scripts/package.sh), checks it with lintian (no error,
# no warning), installs it onto this machine with its dependencies, checks the installed programs, desktop
# entry, metainfo and manual pages, then purges it and checks that none of its files is left.
# A Tarnwick package installed before is replaced, and gone afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
bash scripts/install-packages.sh lintian appstream desktop-file-utils man-db

deb=$(bash scripts/package.sh "$here/build-deb" | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
scratch=$(mktemp -d /tmp/tarnwick-package-test.XXXXXX)
window=""
cleanup() {
  if [ -n "$window" ]; then kill "$window" 2>/dev/null || true; fi
  $SUDO dpkg --purge tarnwick >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "package-test: $*" >&2
  exit 1
}

echo "== lintian $(basename "$deb")"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports an error or a warning"

# What the package holds, and which of its folders the machine had without it.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' >"$scratch/contents"
while read -r path; do
  if [ -d "$path" ]; then echo "$path"; fi
done <"$scratch/contents" >"$scratch/folders-before"

echo "== install"
$SUDO dpkg --purge tarnwick >/dev/null 2>&1 || true
if ! $SUDO dpkg -i "$deb" >"$scratch/install.log" 2>&1; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -f -y -q --no-install-recommends >>"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "the package's dependencies cannot be installed"; }
fi
[ "$(dpkg-query -W -f='${Status}' tarnwick)" = "install ok installed" ] || fail "the package is not installed"

[ "$(/usr/bin/tarnwick-print --version)" = "tarnwick-print $version" ] || fail "tarnwick-print --version"
[ "$(/usr/bin/tarnwick --version)" = "tarnwick $version" ] || fail "tarnwick --version"
QT_QPA_PLATFORM=offscreen /usr/bin/tarnwick --help | grep -q '^usage: tarnwick ' || fail "tarnwick --help"

# The window starts from the package (offscreen): it is up once it listens for later starts.
mkdir -m 700 "$scratch/runtime"
XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen \
  CUPS_SERVER=/nonexistent/tarnwick-no-cups.sock /usr/bin/tarnwick >"$scratch/window.log" 2>&1 &
window=$!
for _ in $(seq 100); do
  if compgen -G "$scratch/runtime/*.socket" >/dev/null || ! kill -0 "$window" 2>/dev/null; then break; fi
  sleep 0.1
done
compgen -G "$scratch/runtime/*.socket" >/dev/null || { cat "$scratch/window.log" >&2; fail "the window did not start"; }
kill "$window"
wait "$window" || true
window=""

# The sample to the PDF destination, through the installed render process (the packaged programs know no
# build folder). The print system is one that is not there, so this machine's own is never asked.
mkdir "$scratch/pdf"
printed=$(env -u TARNWICK_RENDER_HELPER TARNWICK_PDF_OUTPUT="$scratch/pdf" \
  CUPS_SERVER=/nonexistent/tarnwick-no-cups.sock TMPDIR="$scratch" \
  /usr/bin/tarnwick-print -P 打印到PDF文件 "$here/res/sample.pdf") || fail "printing the sample failed: $printed"
printf '%s\n' "$printed" | grep -q "sample.pdf	完成" || fail "the sample did not print: $printed"
pdfs=("$scratch"/pdf/*.pdf)
[ -f "${pdfs[0]}" ] && [ "$(head -c 5 "${pdfs[0]}")" = "%PDF-" ] || fail "no PDF file came out"

desktop_id=$(sed -n 's|^/usr/share/applications/\(.*\)\.desktop$|\1|p' "$scratch/contents")
[ -n "$desktop_id" ] || fail "the package holds no desktop entry"
desktop-file-validate "/usr/share/applications/$desktop_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "/usr/share/metainfo/$desktop_id.metainfo.xml" || fail "appstreamcli"
for page in tarnwick tarnwick-print; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "no manual page $page(1)"
done

echo "== purge"
$SUDO dpkg --purge tarnwick >/dev/null
left=0
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    if [ -d "$path" ] && grep -qxF "$path" "$scratch/folders-before"; then continue; fi
    echo "left behind: $path" >&2
    left=1
  fi
done <"$scratch/contents"
[ "$left" -eq 0 ] || fail "the purge left files behind"
echo "package-test: $(basename "$deb") installed, worked and went without a trace"
