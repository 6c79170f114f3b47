#!/bin/sh
# Gives gorix (the first argument) the reference number another gorix run printed: the second run
# compares it with null. Prints what the second run says, standard error merged, then "[exit STATUS]".
ref=$("$1" call System.Text.Encoding UTF8 | cut -d' ' -f1)
"$1" call System.Object ReferenceEquals "$ref" ref:0 2>&1
echo "[exit $?]"
