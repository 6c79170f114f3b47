#!/bin/sh
# Runs a command with its standard error merged into its output, then prints "[exit STATUS]", so that a
# CTest pattern can check what the command said and how it ended.
"$@" 2>&1
echo "[exit $?]"
