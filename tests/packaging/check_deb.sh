#!/usr/bin/env bash
# Builds the .deb of a native build tree with cpack and checks it without installing it: its
# files, its dependencies against the shared libraries the program links, the program run from
# a `dpkg -x` of it, its man page through `man -l`, its bash completion in a fresh bash.
# Usage: check_deb.sh CPACK BUILD_DIR VERSION
set -uo pipefail
cpack="$1" build="$2" version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cpack" -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB" >&2; exit 1; }
debs=("$work"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: not one .deb: ${debs[*]}" >&2; exit 1; }
deb="${debs[0]}"
echo "package: $(basename "$deb")"

# The files, and nothing else.
expected="./usr/bin/express-query
./usr/share/bash-completion/completions/express-query
./usr/share/doc/express-query/README.md
./usr/share/man/man1/express-query.1.gz"
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)"
[ "$files" = "$expected" ] || fail "file list:"$'\n'"$files"
[ "$(dpkg-deb -f "$deb" Package)" = express-query ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"

# Every shared library the program links comes from a package it depends on.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "depends: $depends"
depended="$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')"
dpkg -x "$deb" "$work/root"
program="$work/root/usr/bin/express-query"
needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
[ -n "$needed" ] || fail "no NEEDED entries read from the program"
for lib in $needed; do
  path="$(ldconfig -p | awk -v lib="$lib" '$1 == lib { print $NF; exit }')"
  owner="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)"
  [ -n "$owner" ] || owner="$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)"
  if [ -z "$owner" ]; then
    fail "no package owns $lib ($path)"
  elif ! grep -qxF "$owner" <<<"$depended"; then
    fail "$lib comes from $owner, which Depends lacks"
  fi
done

# The program from the unpacked tree.
out="$("$program" --version)" || fail "--version exit status"
[ "$out" = "express-query $version" ] || fail "--version printed: $out"
rows="$("$program" --list | wc -l)"
[ "$rows" -eq 26 ] || fail "--list printed $rows rows"

# The man page renders, in the C and a UTF-8 locale, without a warning from groff.
page="$work/root/usr/share/man/man1/express-query.1.gz"
for locale in C C.UTF-8; do
  rendered="$(LC_ALL="$locale" MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err")" ||
    fail "man -l ($locale) failed"
  [ -s "$work/man.err" ] && fail "man -l ($locale) warned: $(cat "$work/man.err")"
  grep -q "look up the delivery status of parcels" <<<"$rendered" || fail "man -l ($locale): no NAME line"
  grep -q -- "--version" <<<"$rendered" || fail "man -l ($locale): --version missing"
  grep -q -- "--hook-timeout" <<<"$rendered" || fail "man -l ($locale): --hook-timeout missing"
done
# And every kind of warning groff knows, not only man's default ones.
zcat "$page" | LC_ALL=C groff -man -ww -z 2>"$work/groff.err"
[ -s "$work/groff.err" ] && fail "groff -ww warned: $(cat "$work/groff.err")"

# The completion, loaded in a bash of its own with the unpacked program on the PATH.
completion="$work/root/usr/share/bash-completion/completions/express-query"
complete_words() {
  PATH="$work/root/usr/bin:$PATH" bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _express_query
    printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$@"
}
[ "$(complete_words express-query yuant)" = yuantong ] || fail "completion of yuant: $(complete_words express-query yuant)"
[ "$(complete_words express-query --json zhaiji)" = zhaijisong ] || fail "completion after --json"
[ "$(complete_words express-query --host yuan)" = "" ] || fail "completion of --host's value"
[ "$(complete_words express-query yuantong 12)" = "" ] || fail "completion of a number"
[ "$(complete_words express-query --vers)" = --version ] || fail "completion of --vers"
[ "$(complete_words express-query refr)" = refresh ] || fail "completion of refr"
[ "$(complete_words express-query --db p add shent)" = shentong ] || fail "completion of add's courier"
[ "$(complete_words express-query --db p)" = "" ] || fail "completion of --db's value"
[ "$(complete_words express-query watch --hook-t)" = --hook-timeout ] || fail "completion of --hook-t"
[ "$(complete_words express-query --hook-timeout ems)" = "" ] || fail "completion of --hook-timeout's value"
[ "$(complete_words express-query zt)" = "zto" ] || fail "completion of an abbreviation: $(complete_words express-query zt)"
[ "$(complete_words express-query --show-c)" = --show-config ] || fail "completion of --show-c"
[ "$(complete_words express-query remove yuant)" = yuantong ] || fail "completion of remove's courier"
[ "$(complete_words express-query history shentong 12)" = "" ] || fail "completion of history's number"
[ "$(complete_words express-query edit 12 --courier shent)" = shentong ] || fail "completion of --courier's value"
[ "$(complete_words express-query ed)" = edit ] || fail "completion of ed"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "package checks passed"
