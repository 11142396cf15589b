#!/usr/bin/env bash
# The exe must stand alone: it may import only DLLs that every Windows installation has.
# Usage: check_imports.sh OBJDUMP EXE
set -euo pipefail
objdump="$1" exe="$2"
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|wininet|comctl32|version|msvcrt|ws2_32|ntdll|uxtheme|shlwapi|api-ms-win-[a-z0-9-]+)\.dll$'
dlls="$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')"
[ -n "$dlls" ] || { echo "no import table read from $exe" >&2; exit 1; }
status=0
while read -r dll; do
  if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
    echo "imports a DLL that Windows does not ship: $dll" >&2
    status=1
  fi
done <<<"$dlls"
echo "imports:" $dlls
exit $status
