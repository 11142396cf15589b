#!/usr/bin/env bash
# Builds the packaged programs a second time from a copy of the sources in another folder, now,
# into a build tree outside that copy (wherever the first tree is, the two lie differently), and
# checks that cpack makes byte-identical packages of both build trees. On a difference it names
# the files inside that differ.
# Usage: check_reproducible.sh CPACK BUILD_DIR PRESET GENERATORS TARGET...
#   GENERATORS: cpack's, separated by ';'; TARGET: what the packages hold.
set -uo pipefail
cpack="$1" build="$2" preset="$3" generators="$4"
shift 4
targets=("$@")
source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The copy has no git history to take the commit's time from: it gets the time the first build
# took, as a build from a release tarball would be given it.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}"
copy="$work/elsewhere/express-query-copy"
mkdir -p "$copy"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf - ||
  { echo "FAIL: copying the sources" >&2; exit 1; }
# Sources touched now, so that no file time of the first tree can carry over; built and packed
# in another time zone (China's, written so that it needs no zone data).
export TZ=CST-8
find "$copy" -exec touch {} +
second="$work/second-tree"
{
  cd "$copy" &&
    SOURCE_DATE_EPOCH="$epoch" cmake --preset "$preset" -B "$second" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON &&
    cmake --build "$second" --target "${targets[@]}"
} >"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; echo "FAIL: the second build" >&2; exit 1; }

# What differs between two packages: the files inside, compared one by one.
unpack() {  # package, folder
  mkdir -p "$2"
  case "$1" in
    *.deb) dpkg-deb -R "$1" "$2" ;;
    *.zip) python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$1" "$2" ;;
    *) cp "$1" "$2/" ;;
  esac
}
explain() {  # first, second
  unpack "$1" "$work/a" && unpack "$2" "$work/b"
  diff -r "$work/a" "$work/b" >&2
  cmp -l "$1" "$2" | head -5 >&2
  rm -rf "$work/a" "$work/b"
}

IFS=';' read -r -a generator_list <<<"$generators"
for generator in "${generator_list[@]}"; do
  for tree in first second; do
    [ "$tree" = first ] && dir="$build" || dir="$second"
    [ "$tree" = first ] && zone=UTC || zone=CST-8
    TZ="$zone" "$cpack" -G "$generator" -B "$work/$tree-$generator" --config "$dir/CPackConfig.cmake" \
      >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G $generator of the $tree tree"; }
  done
  for package in "$work/first-$generator"/*.*; do
    [ -f "$package" ] || continue
    name="$(basename "$package")"
    other="$work/second-$generator/$name"
    if [ ! -f "$other" ]; then
      fail "the second tree made no $name"
    elif cmp -s "$package" "$other"; then
      echo "identical: $name ($(sha256sum <"$package" | cut -c1-16))"
    else
      fail "$name differs between the two builds"
      explain "$package" "$other"
    fi
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "reproducibility checks passed"
