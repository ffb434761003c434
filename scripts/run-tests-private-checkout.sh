#!/usr/bin/env bash
# Runs every test from a clone of the current commit in a folder of mode 0700
# that no other user may enter, where a root user's checkout in /root or in a
# fresh mktemp -d folder sits: the steps that give root up must still reach
# what they run. Options go on to run-tests.sh. The clone holds the commit,
# not changes that are not committed; it is removed afterwards.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
commit=$(git -C "$root" rev-parse HEAD)
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
chmod 0700 "$place"

[ "$(id -u)" = 0 ] ||
  echo "Not run as root: the steps that give root up run as $(id -un), who owns the folder."

# Shared objects: nothing is copied but the files of the commit.
git clone -q --shared --no-checkout "$root" "$place/vellix"
git -C "$place/vellix" -c advice.detachedHead=false checkout -q --detach "$commit"
echo "Testing $commit from $place/vellix ($(stat -c %a "$place"))"
"$place/vellix/scripts/run-tests.sh" "$@"
