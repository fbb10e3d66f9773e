#!/usr/bin/env bash
# Whole-process cost of quadrel, measured with hyperfine (min and median of
# the runs, wall clock, and the mean CPU time):
#   1. start-up: one run on a small input against cat of the same input,
#      with the bundled 5-Value template and with a generated template of
#      40 Values and 26 rules on a 30-line output (monitoring runs the tool
#      thousands of times);
#   2. throughput: about 20 MB of generated interface listing, and of the
#      shared corpus's largest real outputs repeated, each against the
#      matching floor (quadrel_match_floor: one RE2::Set pass per line,
#      submatches only for the rules that hit, nothing built or written);
#   3. memory: peak resident size on those inputs against twice the input
#      plus the JSON output, and a Filldown List recorded on each of 30,000
#      lines (each record shows the whole list so far).
# BIN is the build folder (scripts/bench passes build/bench); ROUNDS the
# runs per large case (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BIN:-build/bench}"
quadrel="$bin/quadrel/quadrel"
floor="$bin/quadrel/quadrel_match_floor"
rounds=${ROUNDS:-5}
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# hyperfine's JSON as one line per command: min, median, mean CPU (ms).
report() {
  jq -r '.results[] | "  \(.command | .[0:70])\n    min \(.min * 1000 | . * 100 | round / 100) ms, median \(.median * 1000 | . * 100 | round / 100) ms, cpu \((.user + .system) * 1000 | . * 100 | round / 100) ms"' "$1"
}

# Ratios of the second command to the first: min, median and CPU.
ratio() {
  jq -r '.results as $r | "  ratio: min \($r[1].min / $r[0].min | . * 100 | round / 100)x, median \($r[1].median / $r[0].median | . * 100 | round / 100)x, cpu \(($r[1].user + $r[1].system) / ($r[0].user + $r[0].system) | . * 100 | round / 100)x"' "$1"
}

# Differences of the later commands to the first (start-up).
extra() {
  jq -r '.results as $r | range(1; $r | length) as $i | "  \($r[$i].command | .[0:50])...: min +\(($r[$i].min - $r[0].min) * 1000 | . * 100 | round / 100) ms, median +\(($r[$i].median - $r[0].median) * 1000 | . * 100 | round / 100) ms over cat"' "$1"
}

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >"$work/out" | tail -1; }

# --- 1. start-up
small=quadrel/samples/cisco_ios_show_ip_interface_brief.txt

# 40 Values over 26 rules, and 30 lines that touch each rule.
wide_dir="$work/wide"
mkdir -p "$wide_dir"
awk 'BEGIN {
  for (v = 1; v <= 40; v++) printf "Value V%02d (\\S+)\n", v
  print ""
  print "Start"
  v = 1
  for (r = 1; r <= 25; r++) {
    line = sprintf("  ^key%02d", r)
    for (k = 0; k < (r <= 15 ? 2 : 1) && v <= 40; k++) line = line sprintf("\\s+${V%02d}", v++)
    print line "\\s*$$"
  }
  print "  ^end -> Record"
}' >"$wide_dir/bench_wide_show_all.textfsm"
awk 'BEGIN {
  for (r = 1; r <= 25; r++) printf "key%02d value%d other%d\n", r, r, r * 7
  print "noise line one"; print "noise line two"; print "noise line three"; print "noise four"
  print "end"
}' >"$work/wide.txt"

echo "-- start-up, small input ($(wc -c <"$small") bytes, 5 Values) and 30 lines (40 Values, 26 rules)"
hyperfine -N --warmup 100 --runs ${START_RUNS:-2000} --export-json "$work/start.json" \
  "cat $small" \
  "$quadrel -templatedir quadrel/templates -vendor cisco -os ios -command 'show ip interface brief' -inputfile $small" \
  >/dev/null
report "$work/start.json"
extra "$work/start.json"
hyperfine -N --warmup 100 --runs ${START_RUNS:-2000} --export-json "$work/wide.json" \
  "cat $work/wide.txt" \
  "$quadrel -templatedir $wide_dir -vendor bench -os wide -command 'show all' -inputfile $work/wide.txt" \
  >/dev/null
report "$work/wide.json"
extra "$work/wide.json"

# --- 2. throughput and 3. memory on large inputs
# The generated listing: the interface block of textfsm_bench, to ~20 MB.
large="$work/interfaces.txt"
awk 'BEGIN {
  size = 0
  for (i = 0; size < 20 * 1024 * 1024; i++) {
    mac = sprintf("00a1.%d.beef", 1000 + i % 9000)
    block = sprintf("GigabitEthernet0/%d is up, line protocol is up\n", i)
    block = block sprintf("  Hardware is iGbE, address is %s (bia %s)\n", mac, mac)
    block = block sprintf("  Description: uplink to rack %d port %d\n", i, i % 48)
    block = block sprintf("  Internet address is 10.%d.%d.1/24\n", i % 250, int(i / 250) % 250)
    block = block "  MTU 1500 bytes, BW 1000000 Kbit/sec, DLY 10 usec,\n"
    block = block "     reliability 255/255, txload 1/255, rxload 1/255\n"
    block = block "  Encapsulation ARPA, loopback not set\n"
    block = block "  Keepalive set (10 sec)\n"
    block = block "  Full Duplex, 1000Mbps, link type is auto, media type is RJ45\n"
    block = block "  ARP type: ARPA, ARP Timeout 04:00:00\n"
    block = block sprintf("  Last input 00:00:0%d, output 00:00:01, output hang never\n", i % 10)
    block = block "  Last clearing of \"show interface\" counters never\n"
    block = block "  Input queue: 0/75/0/0 (size/max/drops/flushes); Total output drops: 0\n"
    block = block "  Queueing strategy: fifo\n"
    block = block "  Output queue: 0/40 (size/max)\n"
    block = block sprintf("  5 minute input rate %d bits/sec, 3 packets/sec\n", i * 7 % 100000)
    block = block sprintf("  5 minute output rate %d bits/sec, 4 packets/sec\n", i * 13 % 100000)
    block = block sprintf("     %d packets input, 998877 bytes, 0 no buffer\n", i * 1013)
    block = block "     Received 12345 broadcasts (0 IP multicasts)\n"
    block = block "     0 runts, 0 giants, 0 throttles\n"
    block = block sprintf("     %d input errors, %d CRC, 0 frame, 0 overrun, 0 ignored\n", i % 3, i % 2)
    block = block "     0 watchdog, 0 multicast, 0 pause input\n"
    block = block sprintf("     %d packets output, 1234567 bytes, 0 underruns\n", i * 2027)
    block = block "     0 output errors, 0 collisions, 1 interface resets\n"
    block = block "     0 unknown protocol drops\n"
    block = block "     0 babbles, 0 late collision, 0 deferred\n"
    block = block "     0 lost carrier, 0 no carrier, 0 pause output\n"
    block = block "     0 output buffer failures, 0 output buffers swapped out\n\n"
    printf "%s", block
    size += length(block)
  }
}' >"$large"
gen_dir="$work/gen"
mkdir -p "$gen_dir"
cp quadrel/bench/interfaces.textfsm "$gen_dir/bench_gen_show_interfaces.textfsm"

# name|template dir|vendor|os|command|input
cases=("generated interface listing|$gen_dir|bench|gen|show interfaces|$large")
corpus=../shared/corpus/ntc
if [[ -d "$corpus" ]]; then
  for entry in "cisco_ios|show ip interface|tests/cisco_ios/show_ip_interface/cisco_ios_show_ip_interface.raw" \
              "cisco_xr|show bgp neighbors|tests/cisco_xr/show_bgp_neighbors/cisco_xr_show_bgp_neighbors1.raw"; do
    IFS='|' read -r vendor_os command raw <<<"$entry"
    repeated="$work/$(basename "$raw").20mb"
    while [[ ! -s "$repeated" || $(stat -c %s "$repeated") -lt $((20 * 1024 * 1024)) ]]; do
      cat "$corpus/$raw" >>"$repeated"
    done
    cases+=("$(basename "$raw") repeated|$corpus/ntc_templates/templates|${vendor_os%%_*}|${vendor_os#*_}|$command|$repeated")
  done
else
  echo "(no ../shared/corpus: the real outputs are skipped)"
fi

for entry in "${cases[@]}"; do
  IFS='|' read -r name dir vendor os command input <<<"$entry"
  file="$dir/${vendor}_${os}_${command// /_}.textfsm"
  echo "-- $name: $(stat -c %s "$input") bytes, $(wc -l <"$input") lines"
  hyperfine -N --warmup 1 --runs "$rounds" --export-json "$work/large.json" \
    "$floor $file $input" \
    "$quadrel -templatedir $dir -vendor $vendor -os $os -command '$command' -inputfile $input" \
    >/dev/null
  report "$work/large.json"
  ratio "$work/large.json"
  input_kib=$(( $(stat -c %s "$input") / 1024 ))
  for how in inputfile stdin; do
    if [[ $how == inputfile ]]; then
      kib=$(peak_kib "$quadrel" -templatedir "$dir" -vendor "$vendor" -os "$os" -command "$command" -inputfile "$input")
    else
      kib=$(peak_kib sh -c 'exec "$0" -templatedir "$1" -vendor "$2" -os "$3" -command "$4" <"$5"' \
        "$quadrel" "$dir" "$vendor" "$os" "$command" "$input")
    fi
    output_kib=$(( $(stat -c %s "$work/out") / 1024 ))
    echo "  peak RSS ($how): $((kib / 1024)) MiB; input $((input_kib / 1024)) MiB, output $((output_kib / 1024)) MiB; goal at most $(( (2 * input_kib + output_kib) / 1024 )) MiB"
  done
done

# --- 3b. a Filldown List recorded on every line
fl_dir="$work/fl"
mkdir -p "$fl_dir"
printf 'Value Filldown,List L (\\d+)\n\nStart\n  ^${L} -> Record\n' >"$fl_dir/bench_fl_lines.textfsm"
seq 1 30000 >"$work/fl.txt"
echo "-- Filldown List on every one of 30,000 lines ($(stat -c %s "$work/fl.txt") bytes)"
fl=("$quadrel" -templatedir "$fl_dir" -vendor bench -os fl -command lines -inputfile "$work/fl.txt")
echo "  output: $(( $("${fl[@]}" | wc -c) / 1024 / 1024 )) MiB"
for round in $(seq 1 3); do
  /usr/bin/time -f "  round $round: peak RSS %M KiB (goal under 1 GiB), %e s" "${fl[@]}" >/dev/null
done
