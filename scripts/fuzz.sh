#!/usr/bin/env bash
# Fuzzes one document through the rasteriser with libFuzzer: scripts/fuzz.sh [SECONDS] (default 60).
# Builds only what the target needs with clang (address and undefined-behaviour sanitizers) into
# build-fuzz/, seeds the corpus with the test fixtures, and fails when the fuzzer finds a crash, a leak of
# the sanitizers' kind, a stall or an inconsistent outcome. Findings are left in build-fuzz/findings/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
out="$here/build-fuzz"
mkdir -p "$out/obj" "$out/corpus" "$out/findings"

# Seeds: the small fixtures the tests use, the hostile ones among them. Documents of many pages and the
# page built to time out would spend the run on themselves.
python3 "$here/tests/fixtures/make_fixtures.py" "$out/fixtures" >/dev/null
find "$out/fixtures" -type f \( -name '*.pdf' -o -name '*.xps' \) -size -20k \
  ! -name 'slow-page.pdf' ! -name 'twelve-pages.pdf' ! -name 'poster.pdf' -exec cp -t "$out/corpus" {} +

# MuPDF is Debian's static build, not instrumented: coverage guides the fuzzer through our code, and
# MuPDF's own paths are reached by mutation and by the seeds.
flags=(-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
       -I"$here" $(pkg-config --cflags Qt6Core Qt6Gui harfbuzz freetype2 libopenjp2 libjpeg zlib libdeflate))
# Pages are drawn in the render process, under the same bound as in the program: the helper is built from
# the same objects with its own main, and the target finds it through TARNWICK_RENDER_HELPER.
# Every source of the render process's library and of its client's rasteriser, so a new file needs no entry
# here; the sheet step's two files are built apart below.
cd "$here"
shopt -s nullglob
sources=(engine/render/*.cpp engine/common/*.cpp engine/render_client/page_rasteriser.cpp
         engine/render_client/render_process.cpp
         platform/file_names.cpp platform/packet_socket.cpp platform/sandboxed_child.cpp
         platform/thread_priority.cpp platform/unique_fd.cpp platform/system_message.cpp
         platform/usable_cores.cpp)
shopt -u nullglob
excluded=(engine/render/tarnwick_render.cpp engine/render/sheet_fitter.cpp engine/common/png_writer.cpp
          engine/common/reason_texts.cpp)
for skip in "${excluded[@]}"; do sources=("${sources[@]/$skip}"); done
# The sheet step's pixel loops read no document bytes and are most of a page's time: built plain and fast.
plain=(engine/render/sheet_fitter.cpp engine/common/png_writer.cpp)
objects=()
compile() {
  local source=$1
  shift
  local object
  object="$out/obj/$(basename "${source%.cpp}").o"
  if [ ! -e "$object" ] || [ "$here/$source" -nt "$object" ] || [ "$0" -nt "$object" ]; then
    clang++ "$@" -c "$here/$source" -o "$object"
  fi
  objects+=("$object")
}
for source in "${sources[@]}"; do [ -n "$source" ] && compile "$source" "${flags[@]}"; done
for source in "${plain[@]}"; do compile "$source" -std=c++20 -O3 -fPIC -I"$here" $(pkg-config --cflags Qt6Core libdeflate libisal); done
libs=(-lmupdf -lmupdf-third -lmujs -lgumbo -ljbig2dec
      $(pkg-config --libs Qt6Core Qt6Gui harfbuzz freetype2 libopenjp2 libjpeg zlib libdeflate libisal) -lm -lpthread)
shared=("${objects[@]}")
objects=()
compile tests/fuzz/render_document_fuzzer.cpp "${flags[@]}"
clang++ -fsanitize=fuzzer,address,undefined "${shared[@]}" "${objects[@]}" -o "$out/render_document_fuzzer" "${libs[@]}"
objects=()
compile engine/render/tarnwick_render.cpp "${flags[@]/-fsanitize=fuzzer-no-link,address,undefined/-fsanitize=address,undefined}"
clang++ -fsanitize=address,undefined "${shared[@]}" "${objects[@]}" -o "$out/tarnwick-render" "${libs[@]}"
export TARNWICK_RENDER_HELPER="$out/tarnwick-render"

# MuPDF keeps some memory for the life of the process on purpose (see scripts/test.sh).
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$out/findings"
status=0
"$out/render_document_fuzzer" "$out/corpus" -max_total_time="$seconds" -timeout=30 -report_slow_units=30 \
  -rss_limit_mb=3072 -max_len=262144 -print_final_stats=1 >"$out/fuzz.log" 2>&1 || status=$?
grep -E '^(#[0-9]+ +(INITED|DONE)|==[0-9]+==|SUMMARY|stat::number_of_executed_units|stat::peak_rss)' "$out/fuzz.log" || true
exit "$status"
