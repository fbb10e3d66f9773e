#!/usr/bin/env bash
# Remote-run benchmarks against the stand-in service on loopback, each
# compared with curl fetching the very same answers (the same number of
# Receive POSTs, one kept-alive connection, no decoding):
#   throughput: 200 MB of remote standard output in envelope-sized answers
#               (goal: tarvik at least 90% of curl's rate, base64 included);
#   memory:     tarvik's peak resident set for that run (goal: under 32 MB,
#               whatever the output size; also shown for 50 MB), and for
#               answers as large as tarvik takes, about 8 MB (goal: under
#               64 MB);
#   round trips: 500 answers of one byte each (goal: within 1.1x of curl).
# Each comparison runs ROUNDS times (default 5) and reports the minimum and
# the median.
# With the argument "ntlm" it runs the throughput case under -ntlm instead,
# sealed against -noencryption in alternating rounds (goal: sealed at least
# 80% of the unencrypted rate, peak RSS under 32 MB), and reports the min and
# median of ROUNDS (default 5) runs of each.
# With the argument "kerberos" it runs the throughput case under -kerberos,
# against a realm of its own (a KDC on loopback, a ticket from kinit),
# sealed against -noencryption in alternating rounds, and reports tarvik's
# own CPU time for each (min and median of ROUNDS runs) next to what the
# cipher alone costs for the bytes sealed, measured with the same library in
# the same run (remoteshell/kerberos/cipher_cost.cc, which needs a build with
# -DBUILD_BENCHMARKS=ON); goal: the CPU that sealing adds within 1.25x of the
# cipher's, peak RSS under 32 MB.
# With the argument "trace" it times the round-trip case (500 one-byte
# answers) three ways, in turn in each round: the tarvik in BASELINE (the
# build folder of a tree from before -trace), this tarvik without -trace,
# and this tarvik with -trace to a file; it reports the min and median of
# ROUNDS (default 7) runs of each, in wall time and in tarvik's own CPU time
# (goals: without -trace as fast as the baseline, within noise; with -trace
# within 5% of it).
# BIN is the build folder holding tarvik/tarvik (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
tarvik="${BIN:-build/release}/tarvik/tarvik"
[ -x "$tarvik" ] || { echo "no $tarvik; build first" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
standin=""
stop_standin() {
  if [ -n "$standin" ]; then kill "$standin" 2>/dev/null || true; wait "$standin" 2>/dev/null || true; fi
  standin=""
}
trap 'stop_standin; rm -rf "$work"' EXIT

start_standin() {  # a fresh service that records into $work/record; $@: more options
  stop_standin
  rm -f "$work/record" "$work/standin.out"
  python3 standin/winrm_standin.py --port 0 --record "$work/record" "$@" >"$work/standin.out" &
  standin=$!
  for _ in $(seq 200); do grep -q '^PORT ' "$work/standin.out" 2>/dev/null && break; sleep 0.05; done
  port=$(awk '/^PORT /{print $2; exit}' "$work/standin.out")
  url="http://127.0.0.1:$port/wsman"
}

now() { date +%s.%N; }

# Runs tarvik on $1; sets tarvik_seconds, tarvik_rss_kb, receives, bytes_out.
run_tarvik() {
  start_standin "${@:2}"
  local begin end
  begin=$(now)
  WINRM_USERNAME=user WINRM_PASSWORD=pass /usr/bin/time -v -o "$work/time" \
    "$tarvik" -hostname 127.0.0.1 -port "$port" "$1" </dev/null | wc -c >"$work/bytes"
  end=$(now)
  tarvik_seconds=$(echo "$end - $begin" | bc -l)
  tarvik_rss_kb=$(awk -F: '/Maximum resident set size/{gsub(/ /,"",$2); print $2}' "$work/time")
  tarvik_cpu=$(awk -F: '/User time|System time/{s += $2} END {print s}' "$work/time")
  bytes_out=$(cat "$work/bytes")
  receives=$(grep -c '"action": *"receive"' "$work/record")
}

# Starts the same command with curl and writes the Receive request for it
# to $work/receive.xml, from the requests tarvik made in the last run.
prepare_curl() {
  python3 - "$work/record" "$url" "$1" "$work" <<'PY'
import json, re, subprocess, sys
record, url, command, work = sys.argv[1:5]
bodies = {}
for line in open(record):
    entry = json.loads(line)
    bodies.setdefault(entry["action"], entry["body"])
def post(body):
    return subprocess.run(
        ["curl", "-s", "-u", "user:pass", "-H", "Content-Type: application/soap+xml;charset=UTF-8",
         "--data-binary", "@-", url], input=body.encode(), capture_output=True, check=True).stdout.decode()
old_shell = re.search(r'Name="ShellId">([^<]+)<', bodies["command"]).group(1)
old_command = re.search(r'CommandId="([^"]+)"', bodies["receive"]).group(1)
shell = re.search(r'Name="ShellId">([^<]+)<', post(bodies["create"])).group(1)
answer = post(bodies["command"].replace(old_shell, shell))
new_command = re.search(r"CommandId>([^<]+)<", answer).group(1)
open(work + "/receive.xml", "w").write(
    bodies["receive"].replace(old_shell, shell).replace(old_command, new_command))
PY
}

# POSTs the Receive $1 times on one connection; sets curl_seconds, curl_bytes.
run_curl() {
  : >"$work/curl.cfg"
  for _ in $(seq "$1"); do echo "url = \"$url\"" >>"$work/curl.cfg"; done
  local begin end
  begin=$(now)
  /usr/bin/time -f '%U %S' -o "$work/curl.time" \
    curl -s -u user:pass -H 'Content-Type: application/soap+xml;charset=UTF-8' \
    --data-binary "@$work/receive.xml" -K "$work/curl.cfg" | wc -c >"$work/curl.bytes"
  end=$(now)
  curl_seconds=$(echo "$end - $begin" | bc -l)
  curl_bytes=$(cat "$work/curl.bytes")
  curl_cpu=$(awk '{print $1 + $2}' "$work/curl.time")
}

# Runs tarvik -ntlm (with $1, e.g. -noencryption) on $2; sets the same as run_tarvik.
run_tarvik_ntlm() {
  start_standin --auth ntlm
  local begin end
  begin=$(now)
  /usr/bin/time -v -o "$work/time" "$tarvik" -ntlm -username user -password pass \
    -hostname 127.0.0.1 -port "$port" $1 "$2" </dev/null | wc -c >"$work/bytes"
  end=$(now)
  tarvik_seconds=$(echo "$end - $begin" | bc -l)
  tarvik_rss_kb=$(awk -F: '/Maximum resident set size/{gsub(/ /,"",$2); print $2}' "$work/time")
  bytes_out=$(cat "$work/bytes")
}

if [ "${1:-}" = ntlm ]; then
  mb=$((1024 * 1024))
  rounds=${ROUNDS:-5}
  sealed=() plain=() rss_max=0
  for _ in $(seq "$rounds"); do
    run_tarvik_ntlm "" "outbytes=$((200 * mb))"
    [ "$bytes_out" -eq $((200 * mb)) ] || { echo "sealed run printed $bytes_out bytes" >&2; exit 1; }
    sealed+=("$tarvik_seconds")
    (( tarvik_rss_kb > rss_max )) && rss_max=$tarvik_rss_kb
    run_tarvik_ntlm -noencryption "outbytes=$((200 * mb))"
    [ "$bytes_out" -eq $((200 * mb)) ] || { echo "plain run printed $bytes_out bytes" >&2; exit 1; }
    plain+=("$tarvik_seconds")
  done
  stats() {  # min and median of the arguments
    printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.3f %.3f", v[1], v[int((NR+1)/2)]}'
  }
  read -r s_min s_med <<<"$(stats "${sealed[@]}")"
  read -r p_min p_med <<<"$(stats "${plain[@]}")"
  printf 'ntlm throughput, 200 MB, %d rounds each (min / median):\n' "$rounds"
  printf '  sealed:      %s s / %s s (%.1f / %.1f MB/s), peak RSS %d kB at most\n' "$s_min" "$s_med" \
    "$(echo "200 / $s_min" | bc -l)" "$(echo "200 / $s_med" | bc -l)" "$rss_max"
  printf '  unencrypted: %s s / %s s (%.1f / %.1f MB/s)\n' "$p_min" "$p_med" \
    "$(echo "200 / $p_min" | bc -l)" "$(echo "200 / $p_med" | bc -l)"
  printf '  sealed at %.0f%% (min) / %.0f%% (median) of the unencrypted rate (goal >= 80%%)\n' \
    "$(echo "100 * $p_min / $s_min" | bc -l)" "$(echo "100 * $p_med / $s_med" | bc -l)"
  exit 0
fi

if [ "${1:-}" = kerberos ]; then
  cipher="${BIN:-build/release}/remoteshell/kerberos/kerberos_cipher_cost"
  [ -x "$cipher" ] || { echo "no $cipher; build with -DBUILD_BENCHMARKS=ON" >&2; exit 1; }
  realm=$work/realm
  mkdir -p "$realm"
  kdc_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$realm/krb5.conf" <<CONF
[libdefaults]
  default_realm = BENCH.TEST
  dns_lookup_kdc = false
  dns_canonicalize_hostname = false
  rdns = false
  udp_preference_limit = 1
[realms]
  BENCH.TEST = {
    kdc = 127.0.0.1:$kdc_port
  }
[domain_realm]
  127.0.0.1 = BENCH.TEST
  localhost = BENCH.TEST
CONF
  cat >"$realm/kdc.conf" <<CONF
[kdcdefaults]
  kdc_listen = 127.0.0.1:$kdc_port
  kdc_tcp_listen = 127.0.0.1:$kdc_port
[realms]
  BENCH.TEST = {
    database_name = $realm/db
    key_stash_file = $realm/stash
  }
CONF
  export KRB5_CONFIG=$realm/krb5.conf KRB5_KDC_PROFILE=$realm/kdc.conf \
    KRB5CCNAME=FILE:$realm/ccache KRB5RCACHEDIR=$realm KRB5_KTNAME=$realm/service.keytab
  /usr/sbin/kdb5_util -r BENCH.TEST create -s -P bench >/dev/null
  printf 'addprinc -pw bench-pw bench\naddprinc -randkey HTTP/localhost\nktadd -k %s HTTP/localhost\n' \
    "$realm/service.keytab" | /usr/sbin/kadmin.local -r BENCH.TEST >/dev/null 2>&1
  /usr/sbin/krb5kdc -n -r BENCH.TEST >/dev/null 2>&1 &
  kdc=$!
  trap 'kill "$kdc" 2>/dev/null || true; wait "$kdc" 2>/dev/null || true; stop_standin; rm -rf "$work"' EXIT
  for _ in $(seq 100); do echo bench-pw | /usr/bin/kinit bench >/dev/null 2>&1 && break; sleep 0.05; done

  # Runs tarvik -kerberos (with $1, e.g. -noencryption) on $2; sets
  # tarvik_cpu, tarvik_rss_kb, bytes_out, receives.
  run_tarvik_kerberos() {
    local encrypt=--encrypt
    [ -n "$1" ] && encrypt=""
    start_standin_kerberos $encrypt
    /usr/bin/time -v -o "$work/time" "$tarvik" -kerberos -hostname localhost -port "$port" $1 "$2" \
      </dev/null | wc -c >"$work/bytes"
    tarvik_rss_kb=$(awk -F: '/Maximum resident set size/{gsub(/ /,"",$2); print $2}' "$work/time")
    tarvik_cpu=$(awk -F: '/User time|System time/{s += $2} END {print s}' "$work/time")
    bytes_out=$(cat "$work/bytes")
    receives=$(grep -c '"action": *"receive"' "$work/record")
  }
  start_standin_kerberos() {  # under Debian's python3, which has python3-gssapi
    stop_standin
    rm -f "$work/record" "$work/standin.out"
    /usr/bin/python3 standin/winrm_standin.py --port 0 --record "$work/record" --auth kerberos "$@" \
      >"$work/standin.out" &
    standin=$!
    for _ in $(seq 200); do grep -q '^PORT ' "$work/standin.out" 2>/dev/null && break; sleep 0.05; done
    port=$(awk '/^PORT /{print $2; exit}' "$work/standin.out")
  }
  stats() {  # min and median of the arguments
    printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.3f %.3f", v[1], v[int((NR+1)/2)]}'
  }
  mb=$((1024 * 1024))
  rounds=${ROUNDS:-5}
  sealed=() plain=() added=() cipher_cpu=() rss_max=0
  for _ in $(seq "$rounds"); do
    run_tarvik_kerberos "" "outbytes=$((200 * mb))"
    [ "$bytes_out" -eq $((200 * mb)) ] || { echo "sealed run printed $bytes_out bytes" >&2; exit 1; }
    sealed_cpu=$tarvik_cpu
    (( tarvik_rss_kb > rss_max )) && rss_max=$tarvik_rss_kb
    # What was sealed: each Receive answer, its output as base64 in an
    # envelope of the stand-in's (the requests are a few hundred bytes).
    answer_bytes=$(( (98304 / 3 * 4) + 1200 ))
    read -r _ cost _ done_bytes <<<"$("$cipher" $((receives * answer_bytes)) "$answer_bytes")"
    run_tarvik_kerberos -noencryption "outbytes=$((200 * mb))"
    [ "$bytes_out" -eq $((200 * mb)) ] || { echo "plain run printed $bytes_out bytes" >&2; exit 1; }
    sealed+=("$sealed_cpu") plain+=("$tarvik_cpu") cipher_cpu+=("$cost")
    added+=("$(echo "$sealed_cpu - $tarvik_cpu" | bc -l)")
  done
  read -r s_min s_med <<<"$(stats "${sealed[@]}")"
  read -r p_min p_med <<<"$(stats "${plain[@]}")"
  read -r a_min a_med <<<"$(stats "${added[@]}")"
  read -r c_min c_med <<<"$(stats "${cipher_cpu[@]}")"
  printf 'kerberos, 200 MB of output, %d rounds each (CPU time of tarvik, min / median):\n' "$rounds"
  printf '  sealed:      %s s / %s s, peak RSS %d kB at most (goal < 32768 kB)\n' "$s_min" "$s_med" "$rss_max"
  printf '  unencrypted: %s s / %s s\n' "$p_min" "$p_med"
  printf '  added by sealing: %s s / %s s; the cipher alone for the %d MB sealed: %s s / %s s\n' \
    "$a_min" "$a_med" $((done_bytes / mb)) "$c_min" "$c_med"
  printf '  sealing at %.2fx (min) / %.2fx (median) of the cipher (goal <= 1.25x)\n' \
    "$(echo "$a_min / $c_min" | bc -l)" "$(echo "$a_med / $c_med" | bc -l)"
  exit 0
fi

rounds=${ROUNDS:-5}
# "min median" of the numbers on standard input.
min_median() { sort -g | awk '{v[NR] = $1} END {printf "%s %s", v[1], v[int((NR + 1) / 2)]}'; }

if [ "${1:-}" = trace ]; then
  baseline="${BASELINE:?set BASELINE to the build folder of a tree from before -trace}/tarvik/tarvik"
  [ -x "$baseline" ] || { echo "no $baseline" >&2; exit 1; }
  rounds=${ROUNDS:-7}
  command='outbytes=500;chunk=1'
  timed_run() {  # $1 the program, then options; sets run_seconds and run_cpu
    start_standin
    # Wall and CPU time to the microsecond (time(1) gives hundredths).
    WINRM_USERNAME=user WINRM_PASSWORD=pass python3 -c '
import resource, subprocess, sys, time
begin = time.monotonic()
out = subprocess.run(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE).stdout
wall = time.monotonic() - begin
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%d %.6f %.6f\n" % (len(out), wall, usage.ru_utime + usage.ru_stime))
' "$work/time" "$1" -hostname 127.0.0.1 -port "$port" "${@:2}" "$command"
    read -r bytes run_seconds run_cpu <"$work/time"
    [ "$bytes" -eq 500 ] || { echo "$1 printed $bytes bytes" >&2; exit 1; }
  }
  declare -A wall cpu
  for _ in $(seq "$rounds"); do
    timed_run "$baseline"; wall[before]+="$run_seconds"$'\n'; cpu[before]+="$run_cpu"$'\n'
    timed_run "$tarvik"; wall[without]+="$run_seconds"$'\n'; cpu[without]+="$run_cpu"$'\n'
    timed_run "$tarvik" -trace "$work/trace"
    wall[with]+="$run_seconds"$'\n'; cpu[with]+="$run_cpu"$'\n'
  done
  printf 'round trips, 500 one-byte answers, %d rounds each (min / median):\n' "$rounds"
  for measure in wall cpu; do
    declare -n values=$measure
    read -r b_min b_med <<<"$(min_median <<<"${values[before]%$'\n'}")"
    for variant in before without with; do
      read -r v_min v_med <<<"$(min_median <<<"${values[$variant]%$'\n'}")"
      printf '  %-4s %-15s %.3f s / %.3f s' "$measure" "$variant -trace:" "$v_min" "$v_med"
      if [ "$variant" != before ]; then
        printf ' (%+.1f%% / %+.1f%% of before)' "$(echo "100 * ($v_min - $b_min) / $b_min" | bc -l)" \
          "$(echo "100 * ($v_med - $b_med) / $b_med" | bc -l)"
      fi
      printf '\n'
    done
  done
  printf '  goals: without -trace within noise of before; with -trace within +5%%; %d trace lines\n' \
    "$(wc -l <"$work/trace")"
  exit 0
fi

# Runs tarvik and curl on the same answers, alternately, $rounds times.
# Sets t_times, c_times, ratios (tarvik/curl per round) and rss_list.
compare() {  # $1 label, $2 command
  t_times=""; c_times=""; ratios=""; rss_list=""
  for _ in $(seq "$rounds"); do
    run_tarvik "$2"
    prepare_curl "$2"
    run_curl "$receives"
    t_times+="$tarvik_seconds"$'\n'; c_times+="$curl_seconds"$'\n'
    ratios+="$(echo "$tarvik_seconds / $curl_seconds" | bc -l)"$'\n'
    rss_list+="$tarvik_rss_kb"$'\n'
  done
  printf '%s: %d answers, %d rounds (min median)\n' "$1" "$receives" "$rounds"
  printf '  tarvik: %s s, %d bytes of output, peak RSS %s kB\n' \
    "$(min_median <<<"${t_times%$'\n'}")" "$bytes_out" "$(min_median <<<"${rss_list%$'\n'}")"
  printf '  curl:   %s s, %d bytes of answers\n' "$(min_median <<<"${c_times%$'\n'}")" "$curl_bytes"
  read -r ratio_min ratio_median <<<"$(min_median <<<"${ratios%$'\n'}")"
  echo "  (the rest of each wall time is mostly the stand-in's own work)"
}

mb=$((1024 * 1024))
compare "throughput, 200 MB" "outbytes=$((200 * mb))"
printf '  tarvik at %.0f%% of curl'"'"'s rate per round, median %.0f%% (goal >= 90%%)\n' \
  "$(echo "100 / $ratio_min" | bc -l)" "$(echo "100 / $ratio_median" | bc -l)"
big_rss=$(min_median <<<"${rss_list%$'\n'}" | cut -d' ' -f2)

run_tarvik "outbytes=$((50 * mb))"
printf 'memory: peak RSS %d kB for 200 MB, %d kB for 50 MB (goal < 32768 kB)\n' \
  "$big_rss" "$tarvik_rss_kb"
# 6,000,000 bytes of output per answer: about 8 MB of base64, just within
# the 8 MiB that tarvik takes of one answer.
run_tarvik "outbytes=$((120 * mb));chunk=6000000" --chunk 6000000
printf 'memory: peak RSS %d kB with answers of 8 MB (goal < 65536 kB)\n' "$tarvik_rss_kb"

compare "round trips, 500 one-byte answers" "outbytes=500;chunk=1"
printf '  tarvik/curl time: %.2fx best round, %.2fx median (goal <= 1.1x)\n' \
  "$ratio_min" "$ratio_median"
