#!/usr/bin/env bash
# Fuzzes the Access file reader with libFuzzer for a bounded time (default and maximum 60 seconds).
# Usage: scripts/fuzz-jet.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
if [ "$secs" -gt 60 ]; then secs=60; fi
if ! command -v clang++ >/dev/null; then
    echo "fuzz-jet: clang++ is not installed (apt-get install clang libclang-rt-14-dev); skipped"
    exit 0
fi
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLUNE_FUZZ=ON -DORLUNE_BUILD_GUI=OFF -DORLUNE_BUILD_TESTS=OFF \
    -DORLUNE_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" fuzz_jet_reader orlune-mdb >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Seeds: the two templates and the shared sample files when present.
"$build/bin/orlune-mdb" create-template entry "$corpus/entry.mdb"
"$build/bin/orlune-mdb" create-template rq3proto "$corpus/rq3proto.mdb"
if [ -d ../shared/fixtures/mdb ]; then cp ../shared/fixtures/mdb/*.mdb "$corpus/" 2>/dev/null || true; fi
mkdir -p "$build/fuzz-findings"
"$build/bin/fuzz_jet_reader" "$corpus" -max_total_time="$secs" -max_len=700000 -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz-findings/" -print_final_stats=1
