#!/bin/sh
# Compiles every C++ snippet of the given Markdown files, so the guides never show code that does not
# build. A snippet with a main function is a whole program; any other is the body of a function that
# these names declared to use (or to declare again): rt and runtime (gxhost::Runtime&), agent (const gxhost::Agent&), identifiers
# a, b, button and id (gxhost::Id), and timer (gxhost::Ref). Its #include lines go to the top of the
# file; a line that is only "..." stands for code left out.
# Usage: snippets.sh CXX INCLUDE_DIR... -- FILE.md...
set -eu
cxx="$1"
shift
includes=""
while [ "$1" != "--" ]; do
  includes="$includes -I$1"
  shift
done
shift
work="$(mktemp -d "${TMPDIR:-/tmp}/gorix-snippets-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0
count=0
for md in "$@"; do
  # One file per snippet: NAME.N.body, numbered in order of appearance.
  awk -v out="$work/$(basename "$md")" '
    /^```cpp[ \t]*$/ { n++; inside = 1; start = NR; file = out "." n ".body"; printf "" > file; print start > (file ".line"); next }
    /^```/ && inside { inside = 0; close(file); next }
    inside { print >> file }
  ' "$md"
  for body in "$work/$(basename "$md")".*.body; do
    [ -e "$body" ] || continue
    count=$((count + 1))
    line="$(cat "$body.line")"
    src="${body%.body}.cpp"
    {
      grep '^#include' "$body" || true
      echo '#include <cstdint>'
      echo '#include <iostream>'
      echo '#include <string>'
      echo '#include <vector>'
      echo '#include "gorix/gxhost.h"'
      echo '#include "gorix/gxrt.h"'
      if grep -q 'int main(' "$body"; then
        echo "#line $line \"$md\""
        grep -v '^#include' "$body"
      else
        echo 'extern gxhost::Runtime &rt, &runtime;'
        echo 'extern const gxhost::Agent& agent;'
        echo 'extern gxhost::Id a, b, button, id;'
        echo 'extern gxhost::Ref timer;'
        echo '[[maybe_unused]] static void snippet() {'
        echo "#line $((line + 1)) \"$md\""
        grep -v '^#include' "$body" | sed 's|^\( *\)\.\.\.$|\1// ...|'
        echo '}'
      fi
    } >"$src"
    # shellcheck disable=SC2086
    if ! "$cxx" -std=c++17 -fsyntax-only -Wall -Wno-unused-variable -Wno-unused-but-set-variable $includes "$src"; then
      echo "the snippet at $md:$line does not compile"
      failed=1
    fi
  done
done
echo "$count snippets compiled"
exit $failed
