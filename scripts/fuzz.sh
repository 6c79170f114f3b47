#!/bin/sh
# Builds the libFuzzer targets with clang and AddressSanitizer into build-fuzz and runs fuzz/convert
# for the given number of seconds (default 60): new inputs go to build-fuzz/corpus/convert, and the
# seeds in fuzz/corpus/convert (reproducers of past faults) run first. A second argument fixes the
# random seed, so a run can be repeated exactly (0, the default, lets libFuzzer pick one).
set -e
cd "$(dirname "$0")/.."
seconds="${1:-60}"
seed="${2:-0}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DGORIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_convert
mkdir -p build-fuzz/corpus/convert
cd build-fuzz
# The runtime's own allocations are not leaks; locals stay on the real stack where its collector scans
# them; the runtime handles its own signals; its copies of our stack are not faults (see the file).
ASAN_OPTIONS=suppressions=../tests/sanitizers/asan.supp:detect_leaks=0:detect_stack_use_after_return=0:handle_segv=0:allow_user_segv_handler=1 \
MONO_DEBUG=no-gdb-backtrace GORIX_FUZZ_KEEP_INPUT="${GORIX_FUZZ_KEEP_INPUT:-}" \
  ./bin/fuzz_convert -max_total_time="$seconds" -seed="$seed" -rss_limit_mb=4096 -print_final_stats=1 corpus/convert ../fuzz/corpus/convert
