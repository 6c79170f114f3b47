#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is missing.
set -e
# clang and libclang-rt-14-dev build the sanitizer and fuzz builds (the sanitizers' runtimes and
# headers); llvm brings llvm-symbolizer, which turns their reports' addresses into source lines.
# gnuplot-nox draws the benchmarks' thread scaling (scripts/bench.sh). libnewtonsoft-json5.0-cil is the
# third-party library examples/library.cpp uses.
PKGS="cmake make g++ g++-multilib pkg-config clang libclang-rt-14-dev llvm \
  mono-devel mono-mcs libmono-2.0-dev libmono-system-windows-forms4.0-cil \
  libgdiplus libnewtonsoft-json5.0-cil \
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev xvfb xauth gnuplot-nox"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi
