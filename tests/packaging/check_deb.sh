#!/usr/bin/env bash
# Builds the .deb of a native build tree with cpack and checks it without installing it: lintian
# (when installed), its files, its dependencies against the shared libraries the program links,
# the program's hardening, the program run from a `dpkg -x` of it, its man page through `man -l`,
# its completions.
# Usage: check_deb.sh CPACK BUILD_DIR VERSION
set -uo pipefail
cpack="$1" build="$2" version="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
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

# Lintian as Debian runs it, its overrides honoured: no error and no warning.
if command -v lintian >/dev/null; then
  lintian --allow-root --fail-on none --display-info --show-overrides "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian did not run: $(cat "$work/lintian.log")"
  echo "lintian says:"
  cat "$work/lintian.log"
  grep -q '^[EW]: ' "$work/lintian.log" && fail "lintian found errors or warnings"
else
  echo "lintian is not installed (scripts/install-deps installs it): not run"
fi

# The files, and nothing else.
expected="./usr/bin/express-query
./usr/share/bash-completion/completions/express-query
./usr/share/doc/express-query/README.md
./usr/share/doc/express-query/changelog.Debian.gz
./usr/share/doc/express-query/copyright
./usr/share/fish/vendor_completions.d/express-query.fish
./usr/share/lintian/overrides/express-query
./usr/share/man/man1/express-query.1.gz
./usr/share/zsh/vendor-completions/_express-query"
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)"
[ "$files" = "$expected" ] || fail "file list:"$'\n'"$files"
[ "$(dpkg-deb -f "$deb" Package)" = express-query ] || fail "package name"
deb_version="$(dpkg-deb -f "$deb" Version)"
[[ $deb_version == "$version"-[0-9]* ]] || fail "version $deb_version"
maintainer="$(dpkg-deb -f "$deb" Maintainer)"
[[ $maintainer =~ ^[^@\<]+\ \<[^@]+@[a-z0-9.-]+\.[a-z]+\>$ && $maintainer != *localhost* ]] ||
  fail "Maintainer: $maintainer"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "no long description"

# Every date in the package is the commit's time.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null)}"
if [ -n "$epoch" ]; then
  dates="$(TZ=UTC dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{ print $4, $5 }' | sort -u)"
  [ "$dates" = "$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" ] || fail "the files' dates: $dates"
fi

dpkg -x "$deb" "$work/root"
doc="$work/root/usr/share/doc/express-query"
# The changelog's first entry is this version; the copyright file is machine-readable and
# carries the licence's text.
[ "$(zcat "$doc/changelog.Debian.gz" | head -1 | sed 's/^express-query (\([^)]*\)).*/\1/')" = "$deb_version" ] ||
  fail "changelog.Debian.gz does not begin with $deb_version"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: no Format line"
licence="$(awk '/^License: Expat$/ { text = ""; on = 1; next } on { text = text $0 "\n" } END { printf "%s", text }' \
  "$doc/copyright" | sed 's/^ //; s/^\.$//')"
[ "$licence" = "$(sed '1,4d' "$source_dir/LICENSE")" ] || fail "copyright: the licence differs from LICENSE"

# Every shared library the program links comes from a package it depends on.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "depends: $depends"
depended="$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')"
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

# Hardened as Debian builds: full RELRO, bound now, PIE, the stack guard and fortify's checks;
# stripped of symbols and of the compilers' notes; no build folder named inside.
dynamic="$(readelf -dW "$program")"
grep -q 'BIND_NOW' <<<"$dynamic" || fail "not linked with -z now"
grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "not PIE"
readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO segment"
symbols="$(readelf -W --dyn-syms "$program")"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -qE ' __[a-z]+_chk@' <<<"$symbols" || fail "no fortified functions"
sections="$(readelf -SW "$program")"
grep -qE ' \.(symtab|comment|note) ' <<<"$sections" && fail "sections left: $(grep -oE ' \.(symtab|comment|note) ' <<<"$sections")"
grep -qaF "$source_dir" "$program" && fail "the program names the source folder $source_dir"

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
# The page names every option and subcommand that the program's own help texts name, each
# subcommand with an entry under COMMANDS, and has the sections a user looks for.
wide="$(zcat "$page" | LC_ALL=C groff -man -Tascii -P-cbou -rLL=300n -rHY=0 2>/dev/null)"
section() { awk -v name="$1" '$0 == name { on = 1; next } /^[A-Z]/ { on = 0 } on' <<<"$wide"; }
subcommands="$("$program" --help | grep -o ' add|[a-z|]*' | tr '|' ' ')"
[ -n "$subcommands" ] || fail "no subcommands read from --help"
helps="$("$program" --help; for word in $subcommands; do "$program" "$word" --help; done)"
for option in $(grep -oE -- '(^|[][ ,|(])--?[a-z][a-z-]*' <<<"$helps" | sed 's/^[][ ,|(]//' | sort -u); do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$wide" || fail "the man page lacks $option"
done
for word in $subcommands; do
  section COMMANDS | grep -qE "^       $word( |\$)" || fail "the man page's COMMANDS lack $word"
done
for heading in DURATION FILES ENVIRONMENT 'EXIT STATUS' EXAMPLES; do
  grep -qx "$heading" <<<"$wide" || fail "the man page has no $heading section"
done
for variable in EXPRESS_QUERY_HOST XDG_DATA_HOME XDG_CONFIG_HOME COLUMNS NO_COLOR TMPDIR; do
  section ENVIRONMENT | grep -qE "^       $variable( |$)" || fail "the man page's ENVIRONMENT lacks $variable"
done
section FILES | grep -q 'parcels.db' || fail "the man page's FILES lack the parcel list"
section FILES | grep -q 'express-query/config' || fail "the man page's FILES lack the config file"
section EXAMPLES | grep -q 'express-query add ' || fail "the man page's EXAMPLES show no parcel list"

# Dated by the release: the changelog's first entry.
released="$(zcat "$doc/changelog.Debian.gz" | sed -n 's/^ -- .*>  //p' | head -1)"
th_date="$(zcat "$page" | awk '$1 == ".TH" { print $4 }' | tr -d '"')"
[ -n "$released" ] && [ "$th_date" = "$(TZ=UTC date -d "$released" +%F)" ] ||
  fail ".TH date \"$th_date\" is not the release's ($released)"
# The page stays ASCII, so that it renders alike in every locale.
LC_ALL=C grep -q '[^[:print:][:space:]]' < <(zcat "$page") && fail "the man page holds non-ASCII bytes"
# And every kind of warning groff knows, not only man's default ones.
zcat "$page" | LC_ALL=C groff -man -ww -z 2>"$work/groff.err"
[ -s "$work/groff.err" ] && fail "groff -ww warned: $(cat "$work/groff.err")"

# The completions, with the unpacked program.
"$here/check_completions.sh" "$work/root" || fail "completions"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "package checks passed"
