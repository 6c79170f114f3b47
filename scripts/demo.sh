#!/bin/sh
# Builds the bridge and runs the gorix host's demonstration.
set -e
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
exec ./build/bin/gorix "$@"
