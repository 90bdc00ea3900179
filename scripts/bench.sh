#!/usr/bin/env bash
# Installs the comparison libraries, builds the default preset and runs every benchmark.
# Usage: scripts/bench.sh [benchmark arguments ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh libopencolorio-dev liblcms2-dev libopencv-imgproc-dev libcairo2-dev
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
status=0
for b in build/default/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
