#!/usr/bin/env bash
# Builds the programs and opens a copy of the bundled sample card file in the
# browser, so that the sample itself stays as it is.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

dir="$vellix_root/build"
# The build's own messages go to a log; a failure shows its end.
mkdir -p "$dir"
if ! vellix_build "$dir" >"$dir/build.log" 2>&1; then
  tail -n 40 "$dir/build.log" >&2
  echo "The build failed; its whole output is in $dir/build.log" >&2
  exit 1
fi
if [ ! -x "$dir/browser/vellix" ]; then
  echo "Built. The browser does not exist yet: nothing to run."
  exit 0
fi
copy="$dir/sample-copy.crd"
cp "$vellix_root/examples/contacts.crd" "$copy"
exec "$dir/browser/vellix" "$copy"
