#!/usr/bin/env bash
# Builds the Debian package on a fresh Debian 12 machine: scripts/package.sh [OUTPUT_FOLDER]
# Installs the packaging tools and the build dependencies debian/control names, builds a scratch copy of
# the source with debhelper (nothing of an earlier build is reused), and leaves tarnwick_<version>_<arch>.deb
# and the build's log in OUTPUT_FOLDER (default build-deb/). Prints the package's path.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build-deb}
cd "$here"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

bash scripts/install-packages.sh build-essential dpkg-dev debhelper

# The package's version is the project's: the changelog must say the version CMakeLists.txt builds.
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
project=$(sed -n 's/^project(Tarnwick VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
if [ "$version" != "$project" ]; then
  echo "package.sh: debian/changelog says $version, CMakeLists.txt builds $project" >&2
  exit 1
fi

scratch=$(mktemp -d /tmp/tarnwick-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
source_copy=$scratch/tarnwick-$version
mkdir "$source_copy"
tar -C "$here" --exclude-vcs --exclude='./build*' --exclude=./out --exclude='./obj-*' -cf - . |
  tar -C "$source_copy" -xf -

cd "$source_copy"
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get build-dep -y -q --no-install-recommends ./
fi

mkdir -p "$out"
log=$out/package-build.log
if ! dpkg-buildpackage --build=binary --no-sign -j"$(nproc)" >"$log" 2>&1; then
  tail -n 15 "$log" >&2
  echo "package.sh: the package build failed; its log: $log" >&2
  exit 1
fi
deb=tarnwick_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
rm -f "$out/$deb"
mv "$scratch/$deb" "$out/"
echo "$out/$deb"
