#!/bin/sh
# Builds the libFuzzer targets with clang and AddressSanitizer into build-fuzz and runs each for half the
# given number of seconds (default 60 in all): fuzz/convert (hostile host data), then fuzz/descriptors
# (descriptors of any kind, size and nesting). New inputs go to build-fuzz/corpus/<target>, and the seeds
# in fuzz/corpus/<target> (reproducers of past faults) run first. A second argument fixes the random
# seed, so a run can be repeated exactly (0, the default, lets libFuzzer pick one).
set -e
cd "$(dirname "$0")/.."
seconds="${1:-60}"
seed="${2:-0}"
each=$(( (seconds + 1) / 2 ))
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DGORIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_convert fuzz_descriptors
cd build-fuzz
for target in convert descriptors; do
  mkdir -p "corpus/$target" "../fuzz/corpus/$target"
  # The runtime's own allocations are not leaks; locals stay on the real stack where its collector
  # scans them; the runtime handles its own signals; its copies of our stack are not faults (see the file).
  ASAN_OPTIONS=suppressions=../tests/sanitizers/asan.supp:detect_leaks=0:detect_stack_use_after_return=0:handle_segv=0:allow_user_segv_handler=1 \
  MONO_DEBUG=no-gdb-backtrace GORIX_FUZZ_KEEP_INPUT="${GORIX_FUZZ_KEEP_INPUT:-}" \
    "./bin/fuzz_$target" -max_total_time="$each" -seed="$seed" -rss_limit_mb=4096 -print_final_stats=1 \
      "corpus/$target" "../fuzz/corpus/$target"
done
