#!/usr/bin/env bash
# The build number that makes the version's third field: two commits give
# two numbers (the commit count), a folder outside a checkout gives 0, and
# so does a folder inside another checkout (its count is not this one's).
#
#   build_number_test.sh <cmake> <cmake/zk2_build_number.cmake>
set -eu
cmake="$1"; module="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
number() { "$cmake" -DSOURCE_DIR="$1" -P "$module"; }
fail=0
expect() {  # expect <what> <actual> <expected>
  if [ "$2" = "$3" ]; then echo "ok: $1 ($2)"; else echo "FAILED: $1: $2, not $3"; fail=1; fi
}

mkdir "$work/repo" "$work/plain"
git -C "$work/repo" init -q
git -C "$work/repo" -c user.name=t -c user.email=t@t commit -q --allow-empty -m one
first=$(number "$work/repo")
git -C "$work/repo" -c user.name=t -c user.email=t@t commit -q --allow-empty -m two
second=$(number "$work/repo")
expect "one commit" "$first" 1
expect "two commits" "$second" 2
mkdir "$work/repo/sub"
expect "a folder inside another checkout" "$(number "$work/repo/sub")" 0
expect "outside a checkout" "$(number "$work/plain")" 0
exit "$fail"
