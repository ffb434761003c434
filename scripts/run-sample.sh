#!/usr/bin/env bash
# Builds the three programs and opens a copy of the bundled sample card file
# in the browser, so that the sample itself stays as it is. The copy is made
# afresh by each run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

dir="$vellix_root/build"
# The build's own messages go to a log, a dot a second shows that it goes
# on, and a failure shows the log's end.
mkdir -p "$dir"
echo "Building; the build's messages go to $dir/build.log"
(while sleep 1; do printf .; done) &
dots=$!
trap 'kill "$dots" 2>/dev/null || true' EXIT
built=true
# The three programs only: the tests and benchmarks wait for run-tests.sh.
{ vellix_configure "$dir" && cmake --build "$dir" -j "$(nproc)" --target vellix vellixgen vellixtool; } \
  >"$dir/build.log" 2>&1 || built=false
kill "$dots" 2>/dev/null || true
wait "$dots" 2>/dev/null || true
echo
if [ "$built" = false ]; then
  tail -n 40 "$dir/build.log" >&2
  echo "The build failed; its whole output is in $dir/build.log" >&2
  exit 1
fi
if [ ! -x "$dir/browser/vellix" ]; then
  echo "The build made no browser ($dir/browser/vellix); see $dir/build.log" >&2
  exit 1
fi
copy="$dir/sample-copy.crd"
cp "$vellix_root/examples/contacts.crd" "$copy"
echo "Opening $copy, a fresh copy of examples/contacts.crd"
exec "$dir/browser/vellix" "$copy"
