#!/bin/sh
# Runs a command with its standard error dropped, then prints "[exit STATUS]", so that a CTest pattern
# can check what a pipe after the command reads.
"$@" 2>/dev/null
echo "[exit $?]"
