#!/bin/sh
# Installs the build into a temporary prefix, then builds the host in tests/install/host against the
# installed copy twice (CMake package, pkg-config) and runs it; builds and runs examples/ the same way,
# calls the installed gxrt from C and runs the installed gorix too.
# Usage: run.sh BUILD_DIR CXX_COMPILER C_COMPILER
set -eu
build="$1"
cxx="$2"
cc="$3"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/gorix-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
bridge="$prefix/lib/korrand-gorix"
# The bridge folder is what a host deploys: the façade, its symbols and the engine, nothing else.
found="$(cd "$bridge" && ls | tr '\n' ' ')"
[ "$found" = "Korrand.Gorix.dll Korrand.Gorix.dll.mdb libKorrand.Gorix.so " ] || { echo "bridge folder holds: $found"; exit 1; }

echo "== find_package(KorrandGorix)"
cmake -S "$here/host" -B "$work/cmake" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/cmake/host" "$prefix"

echo "== pkg-config korrand-gorix korrand-gorix-gxrt"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
libdir="$(pkg-config --variable=libdir korrand-gorix)"
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$here/host/host.cpp" $(pkg-config --cflags --libs korrand-gorix korrand-gorix-gxrt) \
  -Wl,-rpath,"$libdir" -o "$work/pc-host"
"$work/pc-host" "$prefix"

echo "== examples/ against the installed copy"
cmake -S "$here/../../examples" -B "$work/examples" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/examples.log" || { cat "$work/examples.log"; exit 1; }
cmake --build "$work/examples" >>"$work/examples.log" || { cat "$work/examples.log"; exit 1; }
for example in objects arrays catalogue events library; do
  "$work/examples/example_$example" >/dev/null
done
echo "the five examples ran"

echo "== a C program against the installed gxrt"
# shellcheck disable=SC2046
"$cc" -std=c99 "$here/../gxrt/CallFromC.c" $(pkg-config --cflags --libs korrand-gorix-gxrt) -Wl,-rpath,"$libdir" \
  -o "$work/c-host"
"$work/c-host" && echo "host functions called from C"

echo "== installed gorix"
"$prefix/bin/gorix" call System.Math Max i32:3 i32:5
