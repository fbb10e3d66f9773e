#!/usr/bin/env bash
# Checks the Debian packages that scripts/package made: each one's control
# fields and file list, then the programs as unpacked from it (dpkg-deb -x
# into a scratch root): quadrel on a bundled sample with a bundled template,
# tarvik against the stand-in service on loopback, over Basic and over NTLM
# with sealed messages, as a stock host demands.
# Its dependencies must be real package names, and lintian (when installed)
# must report no error; its warnings are shown. scripts/package itself must
# refuse a tree that does not build.
# Usage: packaging/package_test.sh [PACKAGE_DIR]   (default build/packages)
set -uo pipefail
cd "$(dirname "$0")/.."
packages=$(realpath "${1:-build/packages}")
work=$(mktemp -d)
standins=()
cleanup() {
  for pid in "${standins[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...: one test, reported with its output on failure
  local name=$1
  shift
  local output
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok      $name"
  else
    failed=$((failed + 1))
    echo "FAILED  $name"
    printf '%s\n' "$output" | sed 's/^/        /'
  fi
}
expect() {  # expect WHAT EXPECTED ACTUAL
  [ "$2" == "$3" ] && return 0
  printf '%s:\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  return 1
}

deb_of() { ls "$packages"/"$1"_*.deb 2>/dev/null; }

control_fields() {
  local package=$1 deb
  deb=$(deb_of "$package")
  [ "$(printf '%s\n' "$deb" | grep -c .)" -eq 1 ] || { echo "want one ${package}_*.deb in $packages, have: $deb"; return 1; }
  expect Package "$package" "$(dpkg-deb -f "$deb" Package)" &&
    expect Architecture "$(dpkg --print-architecture)" "$(dpkg-deb -f "$deb" Architecture)" &&
    expect "file name" "${package}_$(dpkg-deb -f "$deb" Version)_$(dpkg --print-architecture).deb" "$(basename "$deb")" &&
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] &&
    [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || { dpkg-deb -f "$deb"; return 1; }
}

# Exactly the program, its page and the two documentation files: nothing of
# the stand-in, the tests or the other program.
file_list() {
  local package=$1
  expect "files of $package" \
    "$(printf '%s\n' ./usr/bin/"$package" ./usr/share/doc/"$package"/changelog.gz \
      ./usr/share/doc/"$package"/copyright ./usr/share/man/man1/"$package".1.gz)" \
    "$(dpkg-deb -c "$(deb_of "$package")" | awk '$1 !~ /^d/ {print $6}' | sort)"
}

# Each dependency is a package this system knows (installed, or in the
# archive's lists), and libc6 is among them: the binaries are dynamic.
dependencies() {
  local package=$1 depends name bad=0
  depends=$(dpkg-deb -f "$(deb_of "$package")" Depends)
  echo "Depends: $depends"
  grep -qE '(^|, )libc6( |,|$)' <<<"$depends" || { echo "libc6 is not among them"; return 1; }
  for name in $(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:any//; s/ //g' | grep .); do
    dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 ||
      { echo "no such package: $name"; bad=1; }
  done
  return "$bad"
}

# tarvik signs in with Kerberos through MIT Kerberos' GSSAPI library.
kerberos_library() {
  dpkg-deb -f "$(deb_of tarvik)" Depends | grep -qE '(^|, )libgssapi-krb5-2( |,|$)' ||
    { echo "libgssapi-krb5-2 is not among tarvik's dependencies"; return 1; }
}

unpack() {
  mkdir -p "$work/root" && dpkg-deb -x "$(deb_of "$1")" "$work/root"
}

page_is_the_source() {
  local package=$1
  expect "the packaged $package.1" "$(cat "$package/$package.1")" \
    "$(zcat "$work/root/usr/share/man/man1/$package.1.gz")" &&
    mandoc -Tlint -W warning "$work/root/usr/share/man/man1/$package.1.gz"
}

help_listing() {  # help_listing PROGRAM STATUS
  local out status
  out=$("$work/root/usr/bin/$1" -h 2>&1 >/dev/null)
  status=$?
  expect "status of $1 -h" "$2" "$status" &&
    expect "first line" "Usage of $work/root/usr/bin/$1:" "$(printf '%s\n' "$out" | head -1)"
}

quadrel_on_sample() {
  local quadrel=$work/root/usr/bin/quadrel out status
  expect "quadrel -version is the package's version" "$(dpkg-deb -f "$(deb_of quadrel)" Version)" \
    "$("$quadrel" -version)" || return 1
  local args=(-templatedir quadrel/templates -vendor Cisco -os IOS -command "show ip interface brief")
  out=$("$quadrel" "${args[@]}" -inputfile quadrel/samples/cisco_ios_show_ip_interface_brief.txt)
  status=$?
  expect status 0 "$status" &&
    [[ "$out" == '{"success":1,"error":"","output":[{"INTERFACE":"GigabitEthernet0/0","IP_ADDRESS":"192.0.2.17",'* ]] ||
    { echo "$out"; return 1; }
  expect "the same from standard input" "$out" \
    "$("$quadrel" "${args[@]}" <quadrel/samples/cisco_ios_show_ip_interface_brief.txt)" || return 1
  out=$("$quadrel" -templatedir quadrel/templates -vendor cisco -os ios -command "show clock" </dev/null)
  status=$?
  expect "a missing template" 1 "$status" &&
    expect "its line" '{"success":0,"error":"template file not found: quadrel/templates/cisco_ios_show_clock.textfsm","output":[]}' "$out"
}

start_standin() {  # start_standin NAME ARGS...: sets port_NAME
  local name=$1
  shift
  # Its standard input is a pipe this script holds, so that it also ends
  # when the script is killed.
  mkfifo "$work/$name.in"
  python3 standin/winrm_standin.py --port 0 --exit-on-stdin-eof "$@" \
    <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  standins+=($!)
  exec {fd}>"$work/$name.in"
  local port=""
  for _ in $(seq 200); do
    port=$(awk '/^PORT /{print $2; exit}' "$work/$name.out" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "the stand-in did not start:"; cat "$work/$name.err"; return 1; }
  printf -v "port_$name" '%s' "$port"
}

tarvik_run() {  # tarvik_run PORT STDIN_FILE ARGS...: sets out, err, status
  local port=$1 input=$2
  shift 2
  WINRM_USERNAME=user WINRM_PASSWORD=pass "$work/root/usr/bin/tarvik" -hostname 127.0.0.1 \
    -port "$port" "$@" <"$input" >"$work/tarvik.out" 2>"$work/tarvik.err"
  status=$?
  out=$(cat "$work/tarvik.out")
  err=$(cat "$work/tarvik.err")
}

tarvik_against_standin() {
  local out err status
  expect "tarvik -version is the package's version" "$(dpkg-deb -f "$(deb_of tarvik)" Version)" \
    "$("$work/root/usr/bin/tarvik" -version)" || return 1
  tarvik_run "$port_basic" /dev/null 'out=collecting\n;err=warning\n;out=done\n;exit=3'
  expect "Basic: status" 3 "$status" && expect "Basic: stdout" $'collecting\ndone' "$out" &&
    expect "Basic: stderr" warning "$err" || return 1
  printf 'line 1\nline 2\n' >"$work/input"
  tarvik_run "$port_ntlm" "$work/input" -ntlm cat
  expect "NTLM with piped input: status" 0 "$status" &&
    expect "NTLM with piped input: stdout" $'line 1\nline 2' "$out" &&
    expect "NTLM with piped input: stderr" "" "$err"
}

# A copy of the tree with a target that fails to build: scripts/package
# says so, exits non-zero and leaves no packages.
package_refuses_a_broken_tree() {
  local tree=$work/broken out status
  mkdir -p "$tree"
  tar -c --exclude=./build --exclude=./.git . | tar -x -C "$tree" || return 1
  printf '\nadd_custom_target(broken ALL COMMAND false)\n' >>"$tree/CMakeLists.txt"
  out=$(cd "$tree" && JOBS=2 scripts/package 2>&1)
  status=$?
  expect "status" 1 "$status" &&
    expect "last line" "scripts/package: the tree does not build; no packages were made" \
      "$(printf '%s\n' "$out" | tail -1)" &&
    [ ! -e "$tree/build/packages" ] || { printf '%s\n' "$out" | tail -5; return 1; }
}

# Errors fail; warnings (and the rest) are shown either way.
lintian_check() {
  if ! command -v lintian >/dev/null; then
    echo "skipped lintian: not installed"
    return
  fi
  local out status
  out=$(lintian --fail-on error --tag-display-limit 0 "$@" 2>&1)
  status=$?
  out=$(printf '%s\n' "$out" | grep -v 'running with root privileges')
  [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/        lintian: /'
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok      lintian"
  else
    failed=$((failed + 1))
    echo "FAILED  lintian (status $status)"
  fi
}

for package in tarvik quadrel; do
  check "$package: control fields" control_fields "$package"
  check "$package: files" file_list "$package"
  check "$package: dependencies" dependencies "$package"
  check "$package: unpacks" unpack "$package"
  check "$package: packaged page" page_is_the_source "$package"
done
check "tarvik: the Kerberos library" kerberos_library
check "quadrel -h" help_listing quadrel 0
check "tarvik -h" help_listing tarvik 2
check "quadrel on a bundled sample" quadrel_on_sample
if start_standin basic && start_standin ntlm --auth ntlm --encrypt; then
  check "tarvik against the stand-in" tarvik_against_standin
else
  check "the stand-in starts" false
fi
check "scripts/package on a tree that does not build" package_refuses_a_broken_tree
lintian_check "$packages"/*.deb
echo "package test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
