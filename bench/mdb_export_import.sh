#!/usr/bin/env bash
# Whole-command timings of zrbase export-mdb and import-mdb on generated cards
# (bench/card_data.h), with mdbtools' mdb-export reading the exported file in the same run for
# scale. Run by hand from the repository:
#   bench/mdb_export_import.sh [ROWS...]        (default: 30000 1000000)
# Installs mdbtools (mdb-export) and bc when missing. Informs, never gates.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
((${#sizes[@]})) || sizes=(30000 1000000)
work=build/bench-mdb
mkdir -p "$work"
bench/install-tools.sh mdbtools bc

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target zrbase -j2 >/dev/null
zrbase=build/release/tools/zrbase/zrbase
g++ -std=c++20 -O2 -Iengine -Ibench bench/zrbase_cards_tsv.cpp -o "$work/cards_tsv"

seconds() { local start=$EPOCHREALTIME; "$@" >/dev/null; echo "$EPOCHREALTIME - $start" | bc; }

printf '| records | .zrBase | .mdb | export-mdb s | import-mdb s | mdb-export s |\n'
printf '|---:|---:|---:|---:|---:|---:|\n'
for rows in "${sizes[@]}"; do
  base="$work/cards_$rows.zrBase"
  if [ ! -f "$base" ]; then
    "$work/cards_tsv" "$rows" >"$work/cards_$rows.tsv"
    "$zrbase" create "$base" --field Name:string:40 --field Color:string:3 --field ColorID:integer \
      --field Cost:string:20 --field Mana:integer --field Type:string:40 --field TypeIndex:integer \
      --field Power:string:4 --field Toughness:string:4 --field Text:memo --field Version:string:10 \
      --rows "$work/cards_$rows.tsv"
  fi
  mdb="$work/cards_$rows.mdb"
  export_s=$(seconds "$zrbase" export-mdb "$base" "$mdb")
  import_s=$(seconds "$zrbase" import-mdb "$mdb" "$work/back_$rows.zrBase")
  reader_s=$(seconds mdb-export "$mdb" ConvertedTable)
  cmp <("$zrbase" dump "$base") <("$zrbase" dump "$work/back_$rows.zrBase") >/dev/null ||
    echo "warning: the round trip of $rows records differs" >&2
  printf '| %s | %s | %s | %s | %s | %s |\n' "$rows" "$(stat -c %s "$base")" "$(stat -c %s "$mdb")" \
    "$export_s" "$import_s" "$reader_s"
done
