#!/usr/bin/env bash
# Configures and builds at the Release build type with g++ and with clang++,
# warnings as errors: some of the optimiser's warnings show only there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

for compiler in g++ "$vellix_clang"; do
  dir="$vellix_root/build-release-$compiler"
  echo "== Release build with $compiler"
  mkdir -p "$dir"
  if ! vellix_build "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" \
    >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log" >&2
    echo "The Release build with $compiler failed; its whole output is in $dir/build.log" >&2
    exit 1
  fi
done
