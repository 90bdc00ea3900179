#!/usr/bin/env bash
# The host developer's package, as CI checks it: builds the default preset,
# installs it into a fresh prefix under build/package and checks the install
# tree, builds examples/ out of tree against that prefix (find_package only)
# and runs the example host on a generated chart, then builds the Debian
# packages (cpack -G DEB) and checks their file lists.
# Usage: scripts/package.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/deps.sh
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

out="$root/build/package"
prefix="$out/prefix"
rm -rf "$out"
mkdir -p "$out"
cmake -DBUILD_DIR="$root/build/default" -DPREFIX="$prefix" -DSOURCE_DIR="$root" -P cmake/CheckPackageFiles.cmake
version=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion kel-dsp-agent)
echo "-- pkg-config: kel-dsp-agent $version"

echo "-- examples/ out of tree against $prefix"
cmake -S examples -B "$out/example" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$out/example" -j "$jobs"
(cd "$out" && "$out/example/kel_grade_example" --out "$out/images" --frames 2)
for f in before.png after_0.png after_1.png grade.cube lut_readback.png; do
  if [ ! -s "$out/images/$f" ]; then
    echo "the example host wrote no $f" >&2
    exit 1
  fi
done

echo "-- Debian packages"
# The log holds CPack's note that the resize module (loaded by path, no
# SONAME) goes into no shlibs entry; it is shown only when cpack fails.
if ! (cd build/default && cpack -G DEB -B "$out/deb" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log" >&2
  exit 1
fi
for component in runtime dev; do
  case $component in
    runtime) name=libkeldspagent1 ;;
    dev) name=libkeldspagent-dev ;;
  esac
  deb=$(ls "$out/deb/${name}_"*.deb)
  cmake -DDEB="$deb" -DCOMPONENT=$component -DSOURCE_DIR="$root" -P cmake/CheckPackageFiles.cmake
  echo "   $(dpkg-deb -f "$deb" Package): $(dpkg-deb -f "$deb" Depends)"
done
echo "package checks passed"
