#!/usr/bin/env bash
# Builds the structural pack check's libFuzzer target with clang (ASan +
# UBSan) and runs it from seed packs that rcc writes in every format
# version and compression.
#   tests/fuzz/run.sh                  # 200,000 inputs
#   RUNS=10000000 tests/fuzz/run.sh    # a long hunt
# Findings (crash-*, leak-*, timeout-*) land in build/fuzz-rcc/findings.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz-rcc}"
runs="${RUNS:-200000}"
rcc="${ZELMORA_RCC:-/usr/lib/qt6/libexec/rcc}"
mkdir -p "$build/seeds" "$build/corpus" "$build/findings" "$build/src/sub/deeper"

clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fPIC \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" $(pkg-config --cflags Qt6Core) \
  "$here/fuzz_rcc_check.cpp" -o "$build/fuzz_rcc_check" $(pkg-config --libs Qt6Core)

# Seeds: a small tree (a compressible file, a short one, a nested one, a
# non-ASCII name) in each format version and compression rcc offers.
src="$build/src"
for i in $(seq 40); do echo "a line that compresses well, again and again"; done > "$src/a.json"
echo short > "$src/sub/b.txt"
echo x > "$src/sub/deeper/c.txt"
echo ü > "$src/sub/ünï.txt"
cat > "$build/seed.qrc" <<QRC
<!DOCTYPE RCC><RCC version="1.0"><qresource prefix="/">
<file alias="a.json">$src/a.json</file>
<file alias="sub/b.txt">$src/sub/b.txt</file>
<file alias="sub/ünï.txt">$src/sub/ünï.txt</file>
<file alias="sub/deeper/c.txt">$src/sub/deeper/c.txt</file>
</qresource></RCC>
QRC
# (rcc takes an explicit zstd only for version 3, yet its default
# compression writes zstd entries into version 1 and 2 files too.)
for version in 1 2 3; do
  "$rcc" --binary --format-version "$version" --threshold 0 "$build/seed.qrc" -o "$build/seeds/v$version-default.rcc"
  for algo in zlib none; do
    "$rcc" --binary --format-version "$version" --compress-algo "$algo" --threshold 0 \
      "$build/seed.qrc" -o "$build/seeds/v$version-$algo.rcc"
  done
done

echo "fuzz_rcc_check: $runs inputs"
# Qt warns on every damaged zstd or zlib stream it is fed; only crashes count.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-default.warning=false}"
cd "$build/findings"
"$build/fuzz_rcc_check" -seed="${SEED:-1}" -runs="$runs" -max_len=16384 -rss_limit_mb=4096 \
  "$build/corpus" "$build/seeds"
