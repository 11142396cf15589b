#!/usr/bin/env bash
# End-to-end run of the built exe under Wine: the simulator answers on the port compiled into
# the exe, the probe types a number and presses "查询" from outside, the result is checked, a
# screenshot is taken, the window is closed, and the exe must end with code 0.
# Usage: e2e_test.sh EXE PROBE SIMULATOR PORT OUTDIR
set -uo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
exe="$1" probe="$2" simulator="$3" port="$4" out="$5"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_run="$here/../../scripts/wine-run"
mkdir -p "$out"

fail() { echo "e2e: $*" >&2; exit 1; }
[ -x "$simulator" ] || fail "no simulator at $simulator (build the native preset first)"

"$simulator" --port "$port" --max-seconds 300 >"$out/simulator.log" 2>&1 &
simulator_pid=$!
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  kill "$simulator_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do
  grep -q "listening on 127.0.0.1:$port" "$out/simulator.log" 2>/dev/null && break
  kill -0 "$simulator_pid" 2>/dev/null || fail "the simulator did not start: $(cat "$out/simulator.log")"
  sleep 0.1
done

"$wine_run" "$exe" &
app_pid=$!
name="$(basename "$exe")"
"$wine_run" "$probe" "$name" wait 60 || fail "the window did not appear"
"$wine_run" "$probe" "$name" query 1234567890 60 >"$out/result.txt" || fail "the query gave no result"
echo "result text:"
cat "$out/result.txt"
import -window root "$out/screen.png" || fail "no screenshot"
# The window alone: it always opens at (532, 192), 301 x 384.
convert "$out/screen.png" -crop 301x384+532+192 +repage "$out/window.png" 2>/dev/null || true
echo "screenshot: $out/screen.png (the window alone: $out/window.png)"

"$wine_run" "$probe" "$name" close || fail "could not close the window"
wait "$app_pid"
rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "the exe ended with code $rc"

# Closing while a query waits on a server that never answers ends the program at once, code 0.
"$wine_run" "$exe" &
app_pid=$!
"$wine_run" "$probe" "$name" wait 60 || fail "the window did not appear the second time"
"$wine_run" "$probe" "$name" start F-NEVER-1 || fail "the blocked query did not start"
"$wine_run" "$probe" "$name" close || fail "could not close the window during the query"
for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the exe still runs 15 s after closing it during a query"
wait "$app_pid"
rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "the exe closed during a query ended with code $rc"

for line in "上海市浦东新区公司 已收件" "已签收"; do
  grep -qF "$line" "$out/result.txt" || fail "the result lacks \"$line\""
done
echo "e2e: passed"
