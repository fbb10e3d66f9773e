#!/usr/bin/env bash
# Checks a program's manual page against the program:
#   - the page passes mandoc -Tlint and groff -ww without a message;
#   - its OPTIONS section documents exactly the options of the -h listing,
#     each with a value where the listing shows one and without where not.
# An option entry is a .TP paragraph whose tag line is ".B \-name" (a switch)
# or ".BI \-name " value" (an option with a value).
# Usage: manpage_test.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
failed=0

for tool in mandoc groff; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps installs it)"; exit 1; }
done
lint=$(mandoc -Tlint -W style "$page" 2>&1) || true
if [ -n "$lint" ]; then
  echo "mandoc -Tlint:"; echo "$lint"; failed=1
fi
lint=$(groff -ww -z -man "$page" 2>&1) || true
if [ -n "$lint" ]; then
  echo "groff -ww:"; echo "$lint"; failed=1
fi

# "name" for a switch, "name=" for an option with a value; sorted.
listing=$("$program" -h 2>&1 >/dev/null || true)
from_listing=$(printf '%s\n' "$listing" | sed -n -E 's/^  -([A-Za-z0-9_-]+)( [a-z]+)?$/\1\2/p' |
  sed -E 's/ [a-z]+$/=/' | sort)
[ -n "$from_listing" ] || { echo "no options found in the -h listing of $program:"; echo "$listing"; exit 1; }

from_page=$(awk '
  /^\.SH/ { options = ($0 ~ /^\.SH "?OPTIONS"?$/); next }
  !options { next }
  /^\.TP/ { tag = 1; next }
  tag && /^\.B \\-[A-Za-z0-9_-]+$/ { name = $2; sub(/^\\-/, "", name); print name }
  tag && /^\.BI \\-[A-Za-z0-9_-]+ / { name = $2; sub(/^\\-/, "", name); print name "=" }
  { tag = 0 }
' "$page" | sed 's/\\-/-/g' | sort)

missing=$(comm -23 <(printf '%s\n' "$from_listing") <(printf '%s\n' "$from_page"))
extra=$(comm -13 <(printf '%s\n' "$from_listing") <(printf '%s\n' "$from_page"))
if [ -n "$missing" ]; then
  echo "in the -h listing of $program but not under OPTIONS in $page (name= takes a value):"
  printf '  %s\n' $missing
  failed=1
fi
if [ -n "$extra" ]; then
  echo "under OPTIONS in $page but not in the -h listing of $program (name= takes a value):"
  printf '  %s\n' $extra
  failed=1
fi
[ "$failed" -eq 0 ] && echo "$page: $(printf '%s\n' "$from_listing" | wc -l) options documented, lint clean"
exit "$failed"
