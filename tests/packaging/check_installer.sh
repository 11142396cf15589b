#!/usr/bin/env bash
# Builds the NSIS installer of a Windows build tree with cpack and tries it under Wine as a user
# would, in a prefix of its own: a silent install, the console tracker run from where it went,
# a silent uninstall that leaves the user's parcel list.
# Usage: check_installer.sh CPACK BUILD_DIR VERSION WINDOW_PROGRAM...
set -uo pipefail
cpack="$1" build="$2" version="$3"
shift 3
window_programs=("$@")
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_run="$here/../../scripts/wine-run"
work="$(mktemp -d)"
export WINEPREFIX="$work/prefix"
# No menu entries or file associations for the desktop running the test.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cpack" -G NSIS -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G NSIS" >&2; exit 1; }
setup="$work/out/ExpressQuery-$version-win64-setup.exe"
[ -f "$setup" ] || { echo "FAIL: no $(basename "$setup"): $(ls "$work/out")" >&2; exit 1; }

# Wine runs every program as an administrator; the manifest says what Windows will ask for.
grep -qaF 'requestedExecutionLevel level="asInvoker"' "$setup" ||
  fail "the installer asks for more than the user's own rights"

wine_quiet() { "$wine_run" "$@" 2>/dev/null </dev/null; }
# The registry as the prefix keeps it, once the server has written it out.
registry() { wineserver -w; cat "$WINEPREFIX/user.reg"; }
# A user PATH of the user's own, which the installer adds to and the uninstaller gives back.
wine_quiet reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\tools' /f >/dev/null ||
  fail "setting the user's PATH"

wine_quiet "$setup" /S || fail "the silent install's status"
wineserver -w
user_dir="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)"
user="$(basename "$user_dir")"
installed="$user_dir/AppData/Local/Programs/ExpressQuery"
installed_win="C:\\users\\$user\\AppData\\Local\\Programs\\ExpressQuery"
menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/ExpressQuery"

expected="$(printf '%s\n' "${window_programs[@]/%/.exe}" express-query.exe LICENSE.txt README.txt Uninstall.exe | sort)"
[ "$(ls "$installed" 2>/dev/null | sort)" = "$expected" ] ||
  fail "installed files:"$'\n'"$(ls "$installed" 2>&1)"
[ "$(ls "$menu" 2>/dev/null | wc -l)" -eq "${#window_programs[@]}" ] ||
  fail "Start-menu entries: $(ls "$menu" 2>&1)"
for lnk in "$menu"/*.lnk; do
  target="$(tr -d '\0' <"$lnk" | grep -ao 'Programs\\ExpressQuery\\[A-Za-z-]*\.exe' | head -1)"
  [ -n "$target" ] || fail "$(basename "$lnk") points at no installed program"
done
# The desktop list's entry goes by its window's title.
if [[ " ${window_programs[*]} " == *" ExpressList "* ]]; then
  tr -d '\0' <"$menu/我的快递.lnk" 2>/dev/null | grep -aq 'Programs\\ExpressQuery\\ExpressList\.exe' ||
    fail "no Start-menu entry 我的快递 for ExpressList.exe: $(ls "$menu" 2>&1)"
fi

reg="$(registry)"
# user.reg doubles each backslash of a key's name.
key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ExpressQuery]'
uninstall_entry="$(KEY="$key" awk 'index($0, ENVIRON["KEY"]) == 1 { on = 1; next } /^\[/ { on = 0 } on' <<<"$reg")"
grep -q '^"UninstallString"=.*Programs\\\\ExpressQuery\\\\Uninstall.exe' <<<"$uninstall_entry" ||
  fail "no UninstallString in the uninstall key:"$'\n'"$uninstall_entry"
grep -qx "\"DisplayVersion\"=\"$version\"" <<<"$uninstall_entry" || fail "DisplayVersion"
grep -q '^"DisplayName"=' <<<"$uninstall_entry" || fail "DisplayName"
user_path() { awk '/^\[Environment\]/ { on = 1; next } /^\[/ { on = 0 } on && /^"Path"=/' <<<"$1"; }
path_entry="$(user_path "$reg")"
grep -qF 'C:\\tools;C:\\users\\'"$user"'\\AppData\\Local\\Programs\\ExpressQuery"' <<<"$path_entry" ||
  fail "the user's PATH after the install: $path_entry"

# The console tracker from where it went, and a parcel list of the user's made with it.
out="$(wine_quiet "$installed_win\\express-query.exe" --version | tr -d '\r')"
[ "$out" = "express-query $version" ] || fail "express-query.exe --version printed: $out"
wine_quiet "$installed_win\\express-query.exe" list >/dev/null
store="$user_dir/AppData/Local/ExpressQuery/parcels.db"
[ -f "$store" ] || fail "express-query.exe list made no $store"

wine_quiet "$installed_win\\Uninstall.exe" /S || fail "the silent uninstall's status"
# The uninstaller runs on from a copy of itself in the temporary folder.
wineserver -w
[ -e "$installed" ] && fail "left after the uninstall: $(ls -A "$installed")"
[ -e "$menu" ] && fail "Start-menu folder left after the uninstall"
reg="$(registry)"
grep -qF "$key" <<<"$reg" && fail "the uninstall key is left"
[ "$(user_path "$reg")" = '"Path"=str(2):"C:\\tools"' ] ||
  fail "the user's PATH after the uninstall: $(user_path "$reg")"
[ -f "$store" ] || fail "the uninstall removed the parcel list"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "installer checks passed"
