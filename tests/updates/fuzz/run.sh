#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each over
# its seed corpus for a fixed number of generated inputs.
#   tests/updates/fuzz/run.sh            # short run (CI)
#   RUNS=2000000 tests/updates/fuzz/run.sh
# A crash leaves its input as crash-* in the build's fuzz folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
runs="${RUNS:-20000}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DZELMORA_FUZZ=ON -DZELMORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target fuzz_manifest fuzz_state
out="$build/fuzz-findings"
mkdir -p "$out"
for target in manifest state; do
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  echo "fuzz_$target: $runs inputs"
  (cd "$out" && "$build/tests/updates/fuzz/fuzz_$target" -seed=1 -runs="$runs" -max_len=70000 \
      "$work" "$here/corpus/$target")
done
