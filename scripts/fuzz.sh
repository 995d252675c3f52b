#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for a while.
#   scripts/fuzz.sh [seconds per target]   (default 5)
# New inputs found go to build-fuzz/corpus/<target>/; fuzz/corpus/ holds the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-5}"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: fuzzing skipped"
  exit 0
fi

dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXMORA_BUILD_FUZZERS=ON -DVEXMORA_BUILD_TESTS=OFF -DVEXMORA_BUILD_GUI=OFF \
  >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }

targets=(response_reader chunked_decoder parsed_url)
targets+=(bencode)
cmake --build "$dir" -j "${VEXMORA_JOBS:-2}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  echo "=== fuzz_$t: ${seconds}s"
  log="$dir/fuzz_$t.log"
  if ! "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$dir/$t-" "$dir/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz_$t failed; the input is in $dir/$t-*"
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|DONE' "$log" || true
done
