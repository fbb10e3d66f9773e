#!/usr/bin/env bash
# quadrel on the bundled device outputs with the bundled templates: each run
# prints one JSON line with the parsed records.
set -euo pipefail
cd "$(dirname "$0")/.."
quadrel="${BIN:-build/release}/quadrel/quadrel"
templates=quadrel/templates
samples=quadrel/samples

run() {
  echo "$ quadrel $*"
  "$quadrel" -templatedir "$templates" "$@"
}

run -vendor cisco -os ios -command "show version" -inputfile "$samples/cisco_ios_show_version.txt"
run -vendor Cisco -os IOS -command "show ip interface brief" \
  <"$samples/cisco_ios_show_ip_interface_brief.txt"
run -vendor arista -os eos -command "show vlan" -inputfile "$samples/arista_eos_show_vlan.txt"
# A command without a template: the failure is reported in the JSON line.
run -vendor cisco -os ios -command "show clock" </dev/null || echo "(exit status $?)"
