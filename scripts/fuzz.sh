#!/usr/bin/env bash
# Builds the fuzz preset (clang libFuzzer targets) and runs every fuzz target
# for SECONDS each (default 600) on its corpus under build/fuzz/corpus (seeded
# from fuzz/corpus/<name> where that exists; new inputs are kept there), then
# prints the executions and the coverage reached per target. Logs and any
# crashing input land in build/fuzz/logs.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
case $seconds in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac
scripts/deps.sh
jobs=$(nproc)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
mkdir -p build/fuzz/logs
shopt -s nullglob
summary=()
status=0
for f in build/fuzz/bin/fuzz_*; do
  name=$(basename "$f")
  corpus=fuzz/corpus/${name#fuzz_}
  mkdir -p "build/fuzz/corpus/$name"
  args=("build/fuzz/corpus/$name")
  [ -d "$corpus" ] && args+=("$corpus")
  log=build/fuzz/logs/$name.log
  echo "-- $name: $seconds s"
  rc=0
  "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/logs/$name-" "${args[@]}" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  result=ok
  if [ "$rc" -ne 0 ]; then
    result="FAILED (exit $rc, see $log)"
    status=1
  fi
  summary+=("$(printf '%-24s %14s %8s %8s  %s' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result")")
done
echo
printf '%-24s %14s %8s %8s\n' target executions coverage features
printf '%s\n' "${summary[@]}"
exit $status
