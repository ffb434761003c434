#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them.
#   scripts/run-fuzz.sh            every target over its corpus, then 60 s each
#   scripts/run-fuzz.sh --ci       the corpus, then a short bounded run each
#   scripts/run-fuzz.sh --long T   T seconds each, growing the corpus in build-fuzz/
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

seconds=60
case "${1:-}" in
  --ci) seconds=20 ;;
  --long) seconds=${2:-3600} ;;
esac

dir="$vellix_root/build-fuzz"
vellix_build "$dir" -DCMAKE_CXX_COMPILER="$vellix_clang" -DVELLIX_FUZZ=ON -DVELLIX_BENCHMARKS=OFF \
  >/dev/null

# The targets' scratch files go to a folder of their own, which must be
# empty again at the end.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

# Every target that fuzz/CMakeLists.txt builds, each with its seeds.
for binary in "$dir"/fuzz/*_fuzzer; do
  target=$(basename "$binary" _fuzzer)
  seeds="$vellix_root/fuzz/corpus/$target"
  [ -d "$seeds" ] || { echo "$target has no seed corpus in fuzz/corpus/$target" >&2; exit 1; }
  grown="$dir/corpus/$target"
  mkdir -p "$grown"
  dict=()
  [ -f "$vellix_root/fuzz/$target.dict" ] && dict=(-dict="$vellix_root/fuzz/$target.dict")
  echo "== $target: replaying the corpus"
  "$binary" "${dict[@]}" -runs=0 "$seeds" >"$dir/$target.replay.log" 2>&1 ||
    { tail -n 60 "$dir/$target.replay.log" >&2; exit 1; }
  echo "== $target: $seconds s of fuzzing"
  log="$dir/$target.log"
  if ! "$binary" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" "$grown" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$target found a fault; the input is in $dir" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$log" || true
done

if [ -n "$(ls -A "$scratch")" ]; then
  echo "The fuzz targets left scratch files behind:" $(ls -A "$scratch") >&2
  exit 1
fi
