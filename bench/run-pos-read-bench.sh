#!/usr/bin/env bash
# The reading benchmark's table: every reading pattern at 5,000 and 50,000 checks, and at 5,000 checks through
# a 1 ms delay proxy. Usage: bench/run-pos-read-bench.sh [build folder] [modes...]
set -euo pipefail
build=${1:-build}
shift || true
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(TMALL CS YST HUASHAN)
bin=${POS_READ_BENCH:-$build/bin/pos_read_bench}
for mode in "${modes[@]}"; do
    "$bin" --mode "$mode" --checks 5000
    "$bin" --mode "$mode" --checks 50000
    "$bin" --mode "$mode" --checks 5000 --delay-ms 1
done
