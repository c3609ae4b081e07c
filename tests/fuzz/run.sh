#!/usr/bin/env bash
# Runs every fuzz target for a fixed time on its committed seeds (which are
# only read; new inputs go to a scratch folder). Fails on the first crash,
# leak or sanitizer report, and keeps the input that caused it.
#   tests/fuzz/run.sh BUILD-DIR SECONDS-EACH [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
bin=$build/bin
seconds=$2
shift 2
declare -A seeds=(
  [fuzz_calc_commit]=calc/corpus/commit
  [fuzz_calc_digitlist]=calc/corpus/digitlist
  [fuzz_calc_restore]=calc/corpus/restore
  [fuzz_paste_filter]=paste/corpus/filter
  [fuzz_viewer_query]=viewer/corpus/query
  [fuzz_viewer_cells]=viewer/corpus/cells
)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_calc_commit fuzz_calc_digitlist fuzz_calc_restore fuzz_paste_filter fuzz_viewer_query fuzz_viewer_cells)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts=${RUVARO_FUZZ_ARTIFACTS:-$build/fuzz-artifacts}
mkdir -p "$artifacts"
for t in "${targets[@]}"; do
  if [ ! -x "$bin/$t" ]; then echo "fuzz: $t not built, skipped"; continue; fi
  mkdir -p "$scratch/$t"
  echo "fuzz: $t for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$t-" "$scratch/$t" "$here/${seeds[$t]}" 2>"$scratch/$t.log" || {
    tail -n 60 "$scratch/$t.log"; echo "fuzz: $t FAILED (input kept in $artifacts)"; exit 1; }
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|cov:' "$scratch/$t.log" | tail -n 3
done
