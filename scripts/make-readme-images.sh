#!/usr/bin/env bash
# Remakes the pictures of the README (docs/images/*.jpg) from oru-dewarp's
# built-in sample: the ceiling fisheye, its overlay for the quad layout, and
# the quad and dual results. Small JPEGs, made with the ffmpeg program.
# Usage: scripts/make-readme-images.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORU_BUILD_TESTS=OFF -DORU_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 4 --target oru-dewarp >/dev/null
tool="$build/bin/oru-dewarp"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$tool" --quiet --opencl off --size 1280x720 --demo "$work/demo" >/dev/null
"$tool" --quiet --opencl off --sample -l quad --size 1280x720 --overlay "$work/overlay.png" "$work/quad.png"

out="$root/docs/images"
mkdir -p "$out"
jpeg() { # source, target, width
  ffmpeg -nostdin -v error -y -i "$1" -vf "scale=$3:-2:flags=area" -q:v 4 "$out/$2"
}
jpeg "$work/demo/fisheye-ceiling.png" sample-fisheye.jpg 400
jpeg "$work/overlay.png" sample-overlay-quad.jpg 400
jpeg "$work/demo/ceiling-quad-rectilinear.png" sample-quad.jpg 640
jpeg "$work/demo/ceiling-dual-panini.png" sample-dual.jpg 640
ls -l "$out"
