#!/usr/bin/env bash
# The library's main job: builds the default preset and runs the example host,
# which grades a few frames of a test chart (or of the image given) with a
# white-balance ramp and a 3D LUT (built in, or the .cube file given) and
# writes before/after PNG files, then exports the grade as grade.cube and reads it back.
# Usage: scripts/demo.sh [--lut FILE.cube] [--image FILE.png|.jpg] [--frames N] [--out DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/build/demo"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$(realpath -m "$2")"; shift 2 ;;
    --lut|--image) args+=("$1" "$(realpath -m "$2")"); shift 2 ;;
    --frames) args+=("$1" "$2"); shift 2 ;;
    *) echo "usage: scripts/demo.sh [--lut FILE.cube] [--image FILE.png|.jpg] [--frames N] [--out DIR]" >&2; exit 2 ;;
  esac
done
scripts/deps.sh
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
mkdir -p "$out"
build/default/bin/kel_grade_example --out "$out" "${args[@]}"
echo
echo "Demo images: $out (before.png, after_<n>.png, the exported grade.cube and lut_readback.png)"
