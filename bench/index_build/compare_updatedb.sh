#!/usr/bin/env bash
# The index build (`quivo-invoke build_index`, the command the settings page sends) beside plocate's
# updatedb on the same generated tree, run by run interleaved, with the wall time and the peak
# resident memory of each run (GNU time's maximum resident set size).
#
#   bench/index_build/compare_updatedb.sh [--build DIR] [--runs N] [--files N]
#                                         [--indexed-share 0.1|1] [--tree DIR] [--baseline DIR]
#
# --indexed-share: the share of the tree's files that the index takes (an indexed extension);
# 0.1 by default, 1 for a tree where every file counts. The tree is generated in a temporary folder,
# or in --tree DIR (kept, and reused when it already holds a tree of that size and share).
# --baseline DIR: the quivo-invoke of another build folder (an earlier version) as a third side,
# run in the same interleaved order on the same tree, with a data folder of its own.
# Installs Debian's plocate when updatedb is missing. updatedb writes only a private database in a
# temporary folder, never the system's; Quivo writes only into its own temporary folders.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
runs=5
files=100000
share=0.1
tree=
baseline=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --indexed-share) share=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N] [--files N] [--indexed-share 0.1|1] [--tree DIR]" \
         "[--baseline DIR]" >&2
       exit 64 ;;
  esac
done
bench="$build/bench/index_build/bench_index_build"
invoke="$build/src/core/quivo-invoke"
baseline_invoke=${baseline:+$baseline/src/core/quivo-invoke}
for program in "$bench" "$invoke" $baseline_invoke; do
  if [ ! -x "$program" ]; then
    echo "compare_updatedb: $program is missing; build it with:" \
      "cmake --build $build --target bench_index_build quivo-invoke" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "compare_updatedb: GNU time (/usr/bin/time) is missing: apt-get install time" >&2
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
tree=${tree:-$work/tree}
"$bench" --tree "$tree" --files "$files" --indexed-share "$share" --generate-only | grep -v '='

# Quivo's own folders: the tree's files as the one search folder, the tree's Start Menu folder,
# and no desktop menu entries of this machine.
mkdir -p "$work/config/com.pemrow.quivo" "$work/data" "$work/baseline-data" "$work/no-menu"
printf '{"general": {"searchPaths": ["%s"]}}\n' "$tree/files" \
  >"$work/config/com.pemrow.quivo/config.json"
# run_quivo PROGRAM DATA_FOLDER
run_quivo() {
  env XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$2" APPDATA="$tree/appdata" \
    XDG_DATA_DIRS="$work/no-menu" QUIVO_LOG=info NO_COLOR=1 \
    /usr/bin/time -f '%e %M' -o "$work/time" "$1" build_index >/dev/null 2>"$work/log"
  cat "$work/time"
}
# updatedb over the same tree (the files and the Start Menu folder), with no pruning and no
# visibility checks so that it reads everything the build reads.
run_updatedb() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$updatedb" --database-root "$tree" \
    --output "$work/private.plocate.db" --require-visibility no --prunepaths '' --prunenames '' \
    --prunefs ''
  cat "$work/time"
}

echo "load before: $(uptime)"
# Warm-up: the file system's caches, and a previous index to replace.
if [ -n "$baseline" ]; then run_quivo "$baseline_invoke" "$work/baseline-data" >/dev/null; fi
run_quivo "$invoke" "$work/data" >/dev/null
entries=$(sed -n 's/.*Index built: \([0-9]*\) entries.*/\1/p' "$work/log")
run_updatedb >/dev/null
quivo_runs=()
updatedb_runs=()
baseline_runs=()
for i in $(seq "$runs"); do
  # Each run in the other order than the one before, so neither side always follows the other.
  if [ $((i % 2)) -eq 1 ]; then
    quivo_runs+=("$(run_quivo "$invoke" "$work/data")")
    updatedb_runs+=("$(run_updatedb)")
    if [ -n "$baseline" ]; then baseline_runs+=("$(run_quivo "$baseline_invoke" "$work/baseline-data")"); fi
  else
    if [ -n "$baseline" ]; then baseline_runs+=("$(run_quivo "$baseline_invoke" "$work/baseline-data")"); fi
    updatedb_runs+=("$(run_updatedb)")
    quivo_runs+=("$(run_quivo "$invoke" "$work/data")")
  fi
done
echo "load after:  $(uptime)"

# Median, min and max of one column (1: seconds, 2: KiB) of "seconds KiB" lines.
stats() {
  local column=$1
  shift
  printf '%s\n' "$@" | awk -v c="$column" '{ print $c }' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
report() {
  local name=$1
  shift
  read -r t t_min t_max <<<"$(stats 1 "$@")"
  read -r m m_min m_max <<<"$(stats 2 "$@")"
  printf '%-20s time median %6.2f s (%.2f-%.2f)   peak RSS median %6.1f MB (%.1f-%.1f)\n' \
    "$name" "$t" "$t_min" "$t_max" "$(awk -v k="$m" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$m_min" 'BEGIN { print k / 1024 }')" "$(awk -v k="$m_max" 'BEGIN { print k / 1024 }')"
}
echo "tree: $files files, indexed share $share; $runs runs each, interleaved; index entries: $entries"
report "quivo build_index" "${quivo_runs[@]}"
report "updatedb" "${updatedb_runs[@]}"
if [ -n "$baseline" ]; then report "baseline build_index" "${baseline_runs[@]}"; fi
read -r qt _ <<<"$(stats 1 "${quivo_runs[@]}")"
read -r ut _ <<<"$(stats 1 "${updatedb_runs[@]}")"
read -r qm _ <<<"$(stats 2 "${quivo_runs[@]}")"
read -r um _ <<<"$(stats 2 "${updatedb_runs[@]}")"
awk -v a="$qt" -v b="$ut" -v c="$qm" -v d="$um" \
  'BEGIN { printf "ratio quivo / updatedb: time %.2f, peak RSS %.2f\n", a / b, c / d }'
echo "per run (s KiB), quivo:    ${quivo_runs[*]}"
echo "per run (s KiB), updatedb: ${updatedb_runs[*]}"
if [ -n "$baseline" ]; then
  read -r bt _ <<<"$(stats 1 "${baseline_runs[@]}")"
  read -r bm _ <<<"$(stats 2 "${baseline_runs[@]}")"
  awk -v a="$bt" -v b="$ut" -v c="$bm" -v d="$um" \
    'BEGIN { printf "ratio baseline / updatedb: time %.2f, peak RSS %.2f\n", a / b, c / d }'
  echo "per run (s KiB), baseline: ${baseline_runs[*]}"
fi
