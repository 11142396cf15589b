#!/usr/bin/env bash
# Builds the portable zip of a Windows build tree with cpack and checks what it holds: the
# window program, the desktop list, the console program and the README, nothing else.
# Usage: check_zip.sh CPACK BUILD_DIR VERSION
set -uo pipefail
cpack="$1" build="$2" version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$cpack" -G ZIP -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G ZIP" >&2; exit 1; }
zip="$work/out/ExpressQuery-$version-win64.zip"
[ -f "$zip" ] || { echo "FAIL: no $(basename "$zip"): $(ls "$work/out")" >&2; exit 1; }
listed="$(python3 -c '
import sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    if not info.is_dir():
        print(info.filename, info.file_size)' "$zip" | sort)"
echo "$listed"
names="$(awk '{ print $1 }' <<<"$listed")"
expected="ExpressList.exe
ExpressQuery.exe
README.md
express-query.exe"
[ "$names" = "$expected" ] || { echo "FAIL: the zip holds:"$'\n'"$names" >&2; exit 1; }
# The programs are whole Windows executables: they start with the MZ header.
for exe in ExpressQuery.exe ExpressList.exe express-query.exe; do
  magic="$(python3 -c '
import sys, zipfile
print(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2])[:2].decode("latin-1"))' "$zip" "$exe")"
  [ "$magic" = MZ ] || { echo "FAIL: $exe is no executable" >&2; exit 1; }
done
echo "zip checks passed"
