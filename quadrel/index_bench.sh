#!/usr/bin/env bash
# quadrel -index against a direct run of the same template on the same
# input, measured with hyperfine (each round: min and median wall clock of
# the runs, and the mean CPU time), and the index's own CPU cost:
#   a. the bundled templates and samples (cisco_ios show version), found
#      through a generated index of the collection's size: about 1,000 rows
#      over 30 platforms, abbreviated commands, some with optional
#      arguments, the bundled templates' rows among the last;
#   b. the shared corpus's collection (../shared/corpus/ntc), through its
#      own index: cisco_ios show version, -command "sh ver" (skipped when the
#      corpus is absent).
# The index's own cost is TemplateIndex::Parse and one Find in-process
# (quadrel_index_cost), and the CPU difference of the two runs.
# BIN is the build folder (scripts/bench passes build/bench); ROUNDS the
# hyperfine rounds (default 3), RUNS the runs per command and round
# (default 300).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BIN:-build/bench}"
quadrel="$bin/quadrel/quadrel"
cost="$bin/quadrel/quadrel_index_cost"
rounds=${ROUNDS:-3}
runs=${RUNS:-300}
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One round: the direct run first, the -index run second; hyperfine's JSON
# as one line per command, then the differences (ms).
compare() {
  local name=$1 direct=$2 through_index=$3
  for round in $(seq "$rounds"); do
    hyperfine -N --warmup 30 --runs "$runs" --export-json "$work/$name.$round.json" \
      "$direct" "$through_index" >/dev/null
    jq -r --arg round "$round" '.results as $r |
      def ms(x): x * 1000 | . * 1000 | round / 1000;
      "  round \($round): direct min \(ms($r[0].min)) ms, median \(ms($r[0].median)) ms, cpu \(ms($r[0].user + $r[0].system)) ms\n" +
      "           -index min \(ms($r[1].min)) ms, median \(ms($r[1].median)) ms, cpu \(ms($r[1].user + $r[1].system)) ms\n" +
      "           -index - direct: min +\(ms($r[1].min - $r[0].min)) ms, median +\(ms($r[1].median - $r[0].median)) ms, cpu +\(ms($r[1].user + $r[1].system - $r[0].user - $r[0].system)) ms"' \
      "$work/$name.$round.json"
  done
}

# --- a. the bundled templates through a generated index
templates="$work/templates"
mkdir -p "$templates"
cp quadrel/templates/*.textfsm "$templates/"
awk 'BEGIN {
  split("alcatel_aos arista_eos aruba_os avaya_ers brocade_fastiron checkpoint_gaia ciena_saos " \
        "cisco_asa cisco_ftd cisco_ios cisco_nxos cisco_s300 cisco_wlc cisco_xr dell_force10 " \
        "enterasys extreme_exos f5_tmsh fortinet hp_comware hp_procurve huawei_vrp juniper_junos " \
        "linux mikrotik_routeros paloalto_panos ruckus_fastiron ubiquiti_edgeswitch vyos yamaha",
        platforms, " ")
  # Nouns and what follows them, abbreviated as the collection does; none
  # starts like the bundled templates commands, so those rows decide.
  split("int[[erfaces]]|int[[erfaces]] st[[atus]]|int[[erfaces]] desc[[ription]]|" \
        "int[[erfaces]] tr[[ansceiver]](\\s+det[[ail]])?|lldp nei[[ghbors]]|" \
        "lldp nei[[ghbors]] det[[ail]]|cdp nei[[ghbors]]|cdp nei[[ghbors]] det[[ail]]|" \
        "mac[[-address-table]]|mac add[[ress-table]](\\s+\\S+)?|arp|inv[[entory]]|" \
        "run[[ning-config]] inc[[lude]] hostname|bgp sum[[mary]]|bgp nei[[ghbors]](\\s+\\S+)?|" \
        "ospf nei[[ghbor]]|ospf int[[erface]](\\s+br[[ief]])?|span[[ning-tree]]|" \
        "span[[ning-tree]] det[[ail]]|env[[ironment]]|env[[ironment]] temp[[erature]]|" \
        "proc[[esses]] cpu|proc[[esses]] mem[[ory]]|log[[ging]]|users|clock|" \
        "stand[[by]](\\s+br[[ief]])?|route[[-map]]|access-l[[ists]]|aaa serv[[ers]]|" \
        "snmp[[ community]]|ntp assoc[[iations]]|redund[[ancy]]|power inl[[ine]]",
        nouns, "|")
  print "# A generated index of the template collection'"'"'s size, for the benchmark."
  print ""
  print "Template, Hostname, Platform, Command"
  rows = 0
  for (p = 1; p <= 30; p++) {
    verb = (platforms[p] ~ /^(huawei|hp_comware)/) ? "dis[[play]]" : "sh[[ow]]"
    for (n = 1; n <= 33; n++) {
      noun = nouns[n]
      file = noun
      gsub(/\[\[|\]\]|\(.*|\\\|/, "", file)
      gsub(/[ -]+/, "_", file)
      printf "%s_%s.textfsm, .*, %s, %s %s\n", platforms[p], file, platforms[p], verb, noun
      rows++
    }
  }
  print "cisco_ios_show_ip_interface_brief.textfsm, .*, cisco_ios, sh[[ow]] ip int[[erface]] br[[ief]]"
  print "cisco_ios_show_version.textfsm, .*, cisco_ios, sh[[ow]] ver[[sion]]"
  print "arista_eos_show_vlan.textfsm, .*, arista_eos, sh[[ow]] vl[[an]]"
}' >"$templates/index"
version_sample=quadrel/samples/cisco_ios_show_version.txt
echo "-- a. bundled show version, direct and through a generated index" \
     "($(grep -c '^[a-z].*textfsm' "$templates/index") rows," \
     "$(grep -v '^#' "$templates/index" | awk -F', ' 'NF == 4 {print $3}' | sort -u | wc -l) platforms;" \
     "the row at line $(grep -n 'show_version' "$templates/index" | cut -d: -f1))"
compare bundled \
  "$quadrel -templatedir $templates -vendor cisco -os ios -command 'show version' -inputfile $version_sample" \
  "$quadrel -templatedir $templates -index -vendor cisco -os ios -command 'sh ver' -inputfile $version_sample"
if [[ -x "$cost" ]]; then
  "$cost" "$templates/index" cisco_ios "sh ver"
fi

# --- b. the collection itself
corpus=../shared/corpus/ntc
if [[ -d "$corpus" ]]; then
  collection="$corpus/ntc_templates/templates"
  raw="$corpus/tests/cisco_ios/show_version/cisco_ios_show_version.raw"
  echo "-- b. the collection's show version, direct and through its index" \
       "($(grep -c '^[a-z].*textfsm' "$collection/index") rows," \
       "the row at line $(grep -n '^cisco_ios_show_version.textfsm' "$collection/index" | cut -d: -f1))"
  compare collection \
    "$quadrel -templatedir $collection -vendor cisco -os ios -command 'show version' -inputfile $raw" \
    "$quadrel -templatedir $collection -index -vendor cisco -os ios -command 'sh ver' -inputfile $raw"
  if [[ -x "$cost" ]]; then
    "$cost" "$collection/index" cisco_ios "sh ver"
  fi
else
  echo "-- b. skipped: no ../shared/corpus, so the collection's index is not measured"
fi
