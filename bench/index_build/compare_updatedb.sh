#!/usr/bin/env bash
# Times the index build and plocate's updatedb on the same generated tree, in the same run, and
# prints the ratio of the two.
#   bench/index_build/compare_updatedb.sh [BUILD_DIR] [RUNS] [FILES] [TREE_DIR]
# The tree is generated in a temporary folder, or in TREE_DIR (kept, and reused when it already
# holds a tree of that size).
# Installs Debian's plocate when updatedb is missing. updatedb writes only a private database in
# a temporary folder, never the system's.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-5}
files=${3:-100000}
bench="$build/bench/index_build/bench_index_build"

if [ ! -x "$bench" ]; then
  echo "compare_updatedb: $bench is missing; build it with: cmake --build $build --target bench_index_build" >&2
  exit 1
fi

updatedb=$(command -v updatedb.plocate || command -v updatedb || true)
if [ -z "$updatedb" ] || ! "$updatedb" --help 2>&1 | grep -q -- '--database-root'; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  echo "compare_updatedb: installing Debian's plocate for updatedb"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends plocate >/dev/null
  updatedb=$(command -v updatedb.plocate || command -v updatedb)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=${4:-$work/tree}

report=$("$bench" --tree "$tree" --runs "$runs" --files "$files")
echo "$report" | grep -v '='
build_s=$(echo "$report" | sed -n 's/^whole_build_seconds=//p')

# updatedb over the same tree (the files and the Start Menu folder), with no pruning and no
# visibility checks so that it reads everything the build reads.
run_updatedb() {
  "$updatedb" --database-root "$tree" --output "$work/private.plocate.db" \
    --require-visibility no --prunepaths '' --prunenames '' --prunefs ''
}
run_updatedb  # warm-up
times=()
for _ in $(seq "$runs"); do
  start=$(date +%s.%N)
  run_updatedb
  end=$(date +%s.%N)
  times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
done
updatedb_s=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")

printf '%-18s median %.3f s   (%d runs)\n' "updatedb" "$updatedb_s" "$runs"
awk -v b="$build_s" -v u="$updatedb_s" 'BEGIN { printf "ratio whole build / updatedb: %.2f\n", b / u }'
