#!/usr/bin/env bash
# quadrel on the bundled device outputs with the bundled templates: each run
# prints one JSON line with the parsed records.
set -euo pipefail
cd "$(dirname "$0")/.."
quadrel="${BIN:-build/release}/quadrel/quadrel"
templates=quadrel/templates
samples=quadrel/samples

source demo/shell_words.sh

# run [<FILE] OPTION...: runs quadrel with the bundled templates, standard
# input from FILE when given, after printing the command line.
run() {
  local input=""
  if [[ "$1" == "<"* ]]; then
    input=${1#<}
    shift
  fi
  local command=("$quadrel" -templatedir "$templates" "$@")
  if [ -n "$input" ]; then
    echo "\$ $(shell_words "${command[@]}") <$(shell_words "$input")"
    "${command[@]}" <"$input"
  else
    echo "\$ $(shell_words "${command[@]}")"
    "${command[@]}"
  fi
}

run -vendor cisco -os ios -command "show version" -inputfile "$samples/cisco_ios_show_version.txt"
run "<$samples/cisco_ios_show_ip_interface_brief.txt" -vendor Cisco -os IOS -command "show ip interface brief"
run -vendor arista -os eos -command "show vlan" -inputfile "$samples/arista_eos_show_vlan.txt"
# A command without a template: the failure is reported in the JSON line.
run "</dev/null" -vendor cisco -os ios -command "show clock" || echo "(exit status $?)"
