#!/usr/bin/env bash
# Whole-process cost of quadrel, measured with hyperfine:
#   1. one run on a small input against cat of the same input (start-up
#      cost; monitoring runs the tool thousands of times);
#   2. one run on a 20 MB input, through -inputfile and through standard
#      input (engine throughput plus reading and JSON writing).
# BIN is the build folder (scripts/bench passes build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
quadrel="${BIN:-build/bench}/quadrel/quadrel"
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=quadrel/samples/cisco_ios_show_ip_interface_brief.txt
args=(-templatedir quadrel/templates -vendor cisco -os ios -command "show ip interface brief")

# 20 MB: the table header, then interface lines until the size is reached.
large="$work/large.txt"
awk 'BEGIN {
  print "Interface              IP-Address      OK? Method Status                Protocol"
  size = 0
  for (i = 0; size < 20 * 1024 * 1024; i++) {
    line = sprintf("GigabitEthernet%d/%d/%-6d 10.%d.%d.%d      YES NVRAM  up                    up",
                   i % 8, i % 48, i, i % 250, int(i / 250) % 250, i % 200 + 1)
    print line
    size += length(line) + 1
  }
}' >"$large"

echo "-- small input ($(wc -c <"$small") bytes)"
hyperfine -N --warmup 100 --runs 3000 \
  "cat $small" \
  "$quadrel -templatedir quadrel/templates -vendor cisco -os ios -command 'show ip interface brief' -inputfile $small"

echo "-- 20 MB input ($(wc -l <"$large") lines)"
q() { printf '%q ' "$quadrel" "${args[@]}" "$@"; }
hyperfine --warmup 1 --runs 5 \
  "cat $large >/dev/null" \
  "$(q -inputfile "$large") >/dev/null" \
  "$(q) <$large >/dev/null"
