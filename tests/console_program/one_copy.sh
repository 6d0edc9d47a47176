#!/bin/sh
# The console's page module resolves the platform, framework, toolkit and services against the
# program: it must carry no copy of them (a second logger, registry or message layer). Fails,
# naming them, when the module defines a strong symbol that the program defines too.
#   one_copy.sh <program> <module>
set -eu
program=$1 module=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Text, data, read-only data and zeroed data; inline functions, template instances and their
# statics (weak or unique) may be defined on both sides and resolve to one.
strong='$2 ~ /^[TDBR]$/ { print $3 }'
nm --defined-only "$program" | awk "$strong" | sort -u > "$work/program"
nm -D --defined-only "$module" | awk "$strong" | grep -vxE '_edata|_end|__bss_start' | sort -u > "$work/module"
comm -12 "$work/program" "$work/module" > "$work/both"
if [ -s "$work/both" ]; then
  echo "the page module defines what the program defines ($(wc -l < "$work/both") symbols):"
  head -20 "$work/both" | c++filt
  exit 1
fi
echo "the page module shares no definition with the program ($(wc -l < "$work/module") of its own)"
