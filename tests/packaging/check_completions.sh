#!/usr/bin/env bash
# Checks the completions of an unpacked package: bash's in an interactive bash of its own, with
# the unpacked program on the PATH and a parcel list to offer the numbers of; zsh's and fish's
# in those shells where they are installed.
# Usage: check_completions.sh ROOT (the package unpacked: ROOT/usr/bin/express-query ...)
set -uo pipefail
root="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program="$root/usr/bin/express-query"
share="$root/usr/share"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The lists: by default yuantong YT100 and YT200 (with a title that CSV has to quote) and
# shentong YT100 and ST300; other.db holds zhongtong ZT900. In the home folder, files for --db.
mkdir -p "$work/home/pics" "$work/data/express-query" "$work/empty"
touch "$work/home/parcels.db" "$work/home/other.txt"
add() {  # list, courier, numbers...: put on the list without the site, whose lookups fail
  "$program" --db "$1" --host 127.0.0.1:9 --timeout 1 add "${@:2}" >/dev/null 2>&1
  [ "$?" -le 3 ] || fail "adding $* to the list"
}
add "$work/data/express-query/parcels.db" yuantong YT100 YT200 --title $'a,"b"\nc'
add "$work/data/express-query/parcels.db" shentong YT100 ST300
add "$work/home/other.db" zhongtong ZT900

# The cases, for every shell: the typed text (a ~ at its end for a blank), the answers.
cases="$(sed 's/ *|/\t/' <<'EOF'
express-query yuant                                       |yuantong
express-query 圆                                          |圆通
express-query zt                                          |zto
express-query refr                                        |refresh
express-query ed                                          |edit
express-query --vers                                      |--version
express-query --d                                         |--db
express-query add --d                                     |--db
express-query yuantong --d                                |
express-query --show-c                                    |--show-config
express-query --json zhaiji                               |zhaijisong
express-query --host yuan                                 |
express-query --host 127.0.0.1:18080 yuant                |yuantong
express-query --host 127.0.0.1:18080 --js                 |--json
express-query --host=127.0.0.1:18080 refr                 |refresh
express-query yuantong 12                                 |
express-query --db p add shent                            |shentong
express-query --db par                                    |parcels.db
express-query --db=par                                    |parcels.db
express-query --db=                                       |other.db other.txt parcels.db pics
express-query --db pi                                     |pics
express-query watch --hook-t                              |--hook-timeout
express-query --hook-timeout ems                          |
express-query list --                                     |--db --all --json --csv --help
express-query remove --                                   |--db --help --
express-query list --ti                                   |
express-query add yuantong 1 --ti                         |--timeout --title
express-query remove Y                                    |YT100 YT200
express-query remove S                                    |ST300
express-query remove yuantong Y                           |YT100 YT200
express-query remove yuantong~                            |YT100 YT200
express-query remove YT100 Y                              |YT100 YT200
express-query history 申通 Y                              |YT100
express-query history 申通 S                              |ST300
express-query history shentong YT100 Y                    |
express-query edit yto Y                                  |YT100 YT200
express-query edit YT                                     |YT100 YT200
express-query edit z                                      |zhaijisong zhongtiewuliu zhongtong zhongyouwuliu zjs zto
express-query edit YT100 --courier shent                  |shentong
express-query edit YT100 --courier=shent                  |shentong
express-query --db other.db remove Z                      |ZT900
express-query --db=other.db history Z                     |ZT900
express-query --db ~/other.db remove Z                    |ZT900
express-query --host 127.0.0.1:18080 --db other.db edit Z |ZT900
express-query refresh --a                                 |--all
express-query refresh --pa                                |--pace
express-query watch --pace 6 --js                         |--json
express-query refresh Y                                   |YT100 YT200
express-query refresh yuantong YT100 Y                    |YT100 YT200
express-query list --pa                                   |
EOF
)"
# Each shell's answers, with the typed text in XDG_DATA_HOME $1, for the cases on standard input.
bash_cases() {
  sed 's/~\t/ \t/' | XDG_DATA_HOME="$1" HOME="$work/home" python3 "$here/complete_bash.py" \
    "$share/bash-completion/completions/express-query" "$root/usr/bin" "$work/home" ||
    fail "bash completion"
}
zsh_cases() {
  (cd "$work/home" && XDG_DATA_HOME="$1" HOME="$work/home" PATH="$root/usr/bin:$PATH" \
    zsh -f "$here/complete_zsh.zsh" "$share/zsh/vendor-completions/_express-query") || fail "zsh completion"
}
fish_cases() {
  local typed expected got
  while IFS=$'\t' read -r typed expected; do
    [[ $typed == *'~' ]] && typed="${typed%'~'} "
    # fish answers an option's joined value with the option in front: the value alone is compared.
    got="$(cd "$work/home" && XDG_DATA_HOME="$1" HOME="$work/home" PATH="$root/usr/bin:$PATH" \
      fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
      "$share/fish/vendor_completions.d/express-query.fish" "$typed" 2>&1 |
      cut -f1 | sed 's/^--[a-z-]*=//; s|/$||' | sort | tr '\n' ' ')"
    # fish marks folders with a slash and never offers the -- that ends the options.
    expected="$(tr ' ' '\n' <<<"$expected" | sed '/^$/d; /^--$/d' | sort | tr '\n' ' ')"
    [ "$got" = "$expected" ] || fail "fish: '$typed' offered ($got), not ($expected)"
  done
}
for shell in bash zsh fish; do
  if command -v "$shell" >/dev/null; then
    "${shell}_cases" "$work/data" <<<"$cases"
    # No list yet: no numbers to offer, and none made by asking.
    "${shell}_cases" "$work/empty" <<<$'express-query remove 1\t'
  else
    echo "$shell is not installed (scripts/install-deps installs it): its completion is not tried"
  fi
done
# What fish shows beside the first word's answers: each subcommand's summary, and a courier by
# its code, each courier word once (EMS is ems).
if command -v fish >/dev/null; then
  first="$(cd "$work/home" && XDG_DATA_HOME="$work/data" HOME="$work/home" PATH="$root/usr/bin:$PATH" \
    fish --no-config -c 'source $argv[1]; complete -C "express-query "' \
    "$share/fish/vendor_completions.d/express-query.fish" 2>&1)"
  grep -qx $'refresh\tlooks up the parcels that are due and prints what changed' <<<"$first" ||
    fail "fish: refresh without its summary"
  grep -qx $'中通\tzhongtong' <<<"$first" || fail "fish: 中通 not described by its code"
  [ "$(grep -ci $'^ems\t' <<<"$first")" = 1 ] || fail "fish: EMS and ems both offered"
fi
[ -e "$work/empty/express-query" ] && fail "asking for numbers made a list: $(ls -R "$work/empty")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "completion checks passed"
