#!/usr/bin/env bash
# Builds the import benchmark (Release) and runs it. The CSV files and tables go to $BENCH_DATA
# (default: <build dir>/bench-data/import); the files are written on the first run.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD:-$src/build/h-bench}"
data="${BENCH_DATA:-$build/bench-data/import}"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABLORIX_PXLIB_TESTS=OFF
cmake --build "$build" -j2 --target bench_import
mkdir -p "$data"
"$build/bench/bench_import" "$data"
