#!/usr/bin/env bash
# Builds everything with g++ and runs every test. With --sanitize, builds
# with clang++ and tests under AddressSanitizer and UndefinedBehaviorSanitizer
# in a build tree of its own, so that each compiler's build is tested.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

dir="$vellix_root/build"
options=()
if [ "${1:-}" = "--sanitize" ]; then
  dir="$vellix_root/build-sanitize"
  options=(-DCMAKE_CXX_COMPILER="$vellix_clang" -DVELLIX_SANITIZE=ON -DVELLIX_BENCHMARKS=OFF)
fi

vellix_build "$dir" "${options[@]}"
cd "$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600
