#!/usr/bin/env bash
# Installs every Debian package Tarnwick needs to build, run, test and benchmark.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format python3
  # Debian's build flags for the optimised build (dpkg-buildflags)
  dpkg-dev
  # Qt 6 widgets, its Chinese translation and a CJK font for the interface
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-translations-l10n fonts-wqy-microhei
  # MuPDF ships static libraries only and declares none of its dependencies
  libmupdf-dev mupdf-tools libharfbuzz-dev libgumbo-dev libmujs-dev libjbig2dec0-dev
  libopenjp2-7-dev libjpeg-dev zlib1g-dev libfreetype-dev
  # fast PNG compression for page sheets (ISA-L), CRCs and other images (libdeflate)
  libisal-dev libdeflate-dev
  # the watched folder's journal
  libsqlite3-dev
  # the print system, and the parts of a private print server for tests
  libcups2-dev cups cups-ipp-utils cups-client dbus iproute2
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev xvfb xauth x11-apps imagemagick
  # the fuzzing build (scripts/fuzz.sh): clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # draws the program's pictures from their SVG sources (scripts/make_images.sh)
  librsvg2-bin
  # checks the installed desktop entry and AppStream metainfo
  desktop-file-utils appstream
)

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
