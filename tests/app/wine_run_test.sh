#!/usr/bin/env bash
# Two scripts/wine-run calls started together on a new prefix: the second must not wait for the
# first one's program to end. The first runs a program that lives until it is sent a line, and
# the second must be done while it still lives.
# Usage: wine_run_test.sh WINE_RUN
set -uo pipefail
wine_run="$1"
work="$(mktemp -d /tmp/eq-wine-run-XXXXXX)"
export WINEPREFIX="$work/prefix"
first_pid=""
cleanup() {
  [ -n "$first_pid" ] && { echo done >&3; kill "$first_pid" 2>/dev/null; }
  wineserver -k 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "wine-run test: $*" >&2; exit 1; }

mkfifo "$work/in"
exec 3<>"$work/in"
"$wine_run" cmd /c "set /p line=" <"$work/in" >"$work/first.log" 2>&1 &
first_pid=$!
"$wine_run" cmd /c exit >"$work/second.log" 2>&1 </dev/null &
second_pid=$!

# A new prefix takes a minute or so under load; a wait for the first program takes for ever.
for _ in $(seq 600); do
  kill -0 "$second_pid" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$second_pid" 2>/dev/null && fail "the second wine-run still waits while the first one's program runs"
wait "$second_pid" || fail "the second wine-run failed: $(cat "$work/second.log")"
kill -0 "$first_pid" 2>/dev/null || fail "the first program ended before it was told to: $(cat "$work/first.log")"
echo done >&3
wait "$first_pid" || fail "the first wine-run failed: $(cat "$work/first.log")"
first_pid=""
wineserver -w  # the registry is saved when the server ends
grep -qF 'SimSun' "$WINEPREFIX/user.reg" || fail "the font replacement is not in the new prefix"
# Marlett, which Wine draws the caption buttons with, is among the faces Wine loads.
WINEDEBUG=+font "$wine_run" cmd /c exit 2>&1 </dev/null | grep -q 'Adding face L"Marlett"' ||
  fail "Wine finds no Marlett in the new prefix"
echo "wine-run test: passed"
