#!/usr/bin/env bash
# ZelvoView opening the 1,000,000-card file (offscreen): time to the first painted grid and a
# scripted scroll through 10,000 rows, beside `zrbase count` loading the same file, in one
# run. Run by hand after bench/zrbase_vs_sqlite.sh has made the file:
#   bench/viewer_vs_zrbase.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
base=build/bench-zrbase/cards_$rows.zrBase
[ -f "$base" ] || { echo "make $base first: bench/zrbase_vs_sqlite.sh $rows" >&2; exit 2; }

bench/install-tools.sh hyperfine
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target zrbase viewer_open_bench -j2 >/dev/null

hyperfine --warmup 1 --runs 5 -n "zrbase count (load)" \
  "build/release/tools/zrbase/zrbase count $base"
for run in 1 2 3; do
  echo "--- ZelvoView, run $run"
  build/release/bench/viewer_open_bench "$base" 2>/dev/null
done
