#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, builds and tests
# under AddressSanitizer and UndefinedBehaviorSanitizer in a build tree of
# its own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

dir="$vellix_root/build"
options=()
if [ "${1:-}" = "--sanitize" ]; then
  dir="$vellix_root/build-sanitize"
  options=(-DVELLIX_SANITIZE=ON -DVELLIX_BENCHMARKS=OFF)
fi

vellix_build "$dir" "${options[@]}"
cd "$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600
