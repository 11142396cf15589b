#!/usr/bin/env bash
# Builds the portable zip of a Windows build tree with cpack and checks what it holds: one top
# folder with the programs, the users' README for Notepad and the licence; the programs
# hardened as far as PE allows and dated by the commit.
# Usage: check_zip.sh CPACK BUILD_DIR VERSION WINDOW_PROGRAM...
set -uo pipefail
cpack="$1" build="$2" version="$3"
shift 3
window_programs=("$@")
source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
objdump="$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$build/CMakeCache.txt")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cpack" -G ZIP -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G ZIP" >&2; exit 1; }
zip="$work/out/ExpressQuery-$version-win64.zip"
[ -f "$zip" ] || { echo "FAIL: no $(basename "$zip"): $(ls "$work/out")" >&2; exit 1; }
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/x"
listed="$(python3 -c '
import sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    print(info.filename)' "$zip" | sort)"
top="ExpressQuery-$version/"
programs=("${window_programs[@]/%/.exe}" express-query.exe)
expected="$(printf '%s\n' "" "${programs[@]}" LICENSE.txt README.txt | sed "s|^|$top|" | sort)"
[ "$listed" = "$expected" ] || fail "the zip holds:"$'\n'"$listed"
dir="$work/x/$top"

# Notepad's text: the README with a byte-order mark, every line ending in CR LF.
for text in README.txt LICENSE.txt; do
  [ -s "$dir/$text" ] || { fail "$text is empty or missing"; continue; }
  lines="$(wc -l <"$dir/$text")"
  [ "$(grep -c $'\r$' "$dir/$text")" -eq "$lines" ] || fail "$text has lines without CR LF"
done
[ "$(head -c 3 "$dir/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no byte-order mark"
iconv -f UTF-8 -t UTF-16 "$dir/README.txt" >/dev/null || fail "README.txt is no UTF-8"
grep -q '快递' "$dir/README.txt" || fail "README.txt is not the Chinese README"
[ "$(tr -d '\r' <"$dir/LICENSE.txt")" = "$(cat "$source_dir/LICENSE")" ] || fail "LICENSE.txt is not LICENSE"

# The commit's time, as the build took it.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null)}"
for exe in "${programs[@]}"; do
  headers="$("$objdump" -p "$dir/$exe" 2>/dev/null)" || { fail "$exe is no PE file"; continue; }
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    grep -qw "$flag" <<<"$headers" || fail "$exe lacks $flag"
  done
  # The stripped programs keep the stack guard's and fortify's failure messages (libssp's).
  for message in 'stack smashing detected' 'buffer overflow detected'; do
    grep -qaF "*** $message ***" "$dir/$exe" || fail "$exe lacks libssp's \"$message\""
  done
  stamp="$(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3c)[0]
print(struct.unpack_from("<I", data, pe + 8)[0])' "$dir/$exe")"
  if [ -n "$epoch" ]; then
    [ "$stamp" = "$epoch" ] || fail "$exe is stamped $stamp, not the commit's $epoch"
  fi
done
if [ -n "$epoch" ]; then
  dates="$(python3 -c '
import sys, zipfile
print("\n".join(sorted({"%04d-%02d-%02d %02d:%02d" % i.date_time[:5] for i in zipfile.ZipFile(sys.argv[1]).infolist()})))' "$zip")"
  [ "$dates" = "$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')" ] || fail "the zip's dates: $dates"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "zip checks passed"
