#!/usr/bin/env bash
# tarvik against the stand-in WinRM service on loopback: a remote command
# that writes to both streams over a couple of seconds and ends with exit
# code 3, which becomes tarvik's own exit status; then a PowerShell check.
set -euo pipefail
cd "$(dirname "$0")/.."
tarvik="${BIN:-build/release}/tarvik/tarvik"

work=$(mktemp -d)
python3 standin/winrm_standin.py --port 0 >"$work/standin.out" 2>"$work/standin.err" &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; wait "$standin" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q '^PORT ' "$work/standin.out" 2>/dev/null && break
  sleep 0.05
done
port=$(awk '/^PORT /{print $2; exit}' "$work/standin.out")
[ -n "$port" ] || { echo "the stand-in did not start" >&2; cat "$work/standin.err" >&2; exit 1; }

command='out=collecting counters\r\n;silent=600'
command+=';out=cpu 12%\r\nmemory 4.1 GB\r\n;err=warning: disk D: not ready\r\n;silent=600'
command+=';out=network 3 adapters\r\n;silent=600'
command+=';err=error: service "Spooler" stopped\r\n;exit=3'

source demo/shell_words.sh
# The tarvik line works only while a stand-in listens on its port, and this
# one stops with the demo: its start line comes first, to paste with it.
echo "\$ python3 standin/winrm_standin.py --port $port &" >&2
echo "\$ WINRM_USERNAME=user WINRM_PASSWORD=pass $(shell_words "$tarvik" -hostname 127.0.0.1 -port "$port" "$command") </dev/null" >&2
status=0
WINRM_USERNAME=user WINRM_PASSWORD=pass \
  "$tarvik" -hostname 127.0.0.1 -port "$port" "$command" </dev/null || status=$?
echo "(exit status $status)" >&2

# The same service running a PowerShell check (-ps): its warning and error
# records arrive as serialized objects and come out as the console shows them.
script='out=Spooler Stopped;warning=the service was stopped by a user;error=service "Spooler" is not running;exit=2'
echo "\$ WINRM_USERNAME=user WINRM_PASSWORD=pass $(shell_words "$tarvik" -hostname 127.0.0.1 -port "$port" -ps "$script") </dev/null" >&2
status=0
WINRM_USERNAME=user WINRM_PASSWORD=pass \
  "$tarvik" -hostname 127.0.0.1 -port "$port" -ps "$script" </dev/null || status=$?
echo "(exit status $status)" >&2
