#!/usr/bin/env bash
# Builds the library and the oru-dewarp host, then runs it on the built-in sample.
# Usage: scripts/demo.sh [output-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
out="${1:-$root/demo-output}"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DORU_BUILD_TESTS=OFF -DORU_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)"
"$root/build/release/bin/oru-dewarp" --demo "$out"
