#!/bin/sh
# Installs what is missing, builds, starts Xvfb when there is no display, runs every test in the
# runtime's default suspend mode, the stress suite again in preemptive mode, the stress and events suites
# a third time in the cooperative mode (Mono 6.8 spells it "coop"), runs every test again
# in the sanitizer build (build-asan), then builds the fuzz targets and fuzzes the conversions for a
# minute (seed corpus included). Arguments go to every test run (ctest options).
set -e
cd "$(dirname "$0")/.."
# The first pass is the runtime's default mode: nothing chosen for it.
unset MONO_THREADS_SUSPEND
./scripts/build.sh
if [ -z "$DISPLAY" ]; then
  n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT INT TERM
  export DISPLAY=":$n"
  i=0
  while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
fi
ctest --test-dir build --output-on-failure --timeout 900 "$@"
MONO_THREADS_SUSPEND=preemptive ctest --test-dir build --output-on-failure --timeout 900 -L stress "$@"
MONO_THREADS_SUSPEND=coop ctest --test-dir build --output-on-failure --timeout 900 -L "stress|events" "$@"
# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer; the asan test preset gives
# the test processes the sanitizers' options and suppressions (tests/sanitizers).
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan "$@"
# A fixed seed keeps the test command repeatable; longer, random runs: ./scripts/fuzz.sh 600
# Each input is kept in build-fuzz/last-input first, so a crash inside the runtime can be replayed.
GORIX_FUZZ_KEEP_INPUT=last-input ./scripts/fuzz.sh 60 1
