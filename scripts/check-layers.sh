#!/usr/bin/env bash
# Fails when a folder of src/ includes a header of a folder above it.
# The layers, lowest first; a file may include its own folder and any
# folder below it:
#   platform <- formats <- geometry <- remap <- lens, config <- gpu <- engine <- core
# (lens and config are one layer: neither includes the other).
# Usage: scripts/check-layers.sh [SOURCE_ROOT]   (default: the src/ beside this script)
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"

declare -A rank=([platform]=0 [formats]=1 [geometry]=2 [remap]=3 [lens]=4 [config]=4 [gpu]=5 [engine]=6 [core]=7)

failures=0
while IFS= read -r file; do
  rel="${file#"$src"/}"
  folder="${rel%%/*}"
  [ "$folder" = "$rel" ] && continue # files at the top of src/
  own="${rank[$folder]:-}"
  if [ -z "$own" ]; then
    echo "check-layers: $rel: folder '$folder' has no layer" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r included; do
    target="${included%%/*}"
    [ "$target" = "$included" ] && continue # the public header and headers of no folder
    theirs="${rank[$target]:-}"
    [ -z "$theirs" ] && continue # a system or third-party header (hwy/...)
    if [ "$target" != "$folder" ] && [ "$theirs" -ge "$own" ]; then
      echo "check-layers: $rel includes $included ($folder may not depend on $target)" >&2
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.in' -o -name '*.cl' \) | sort)

# Headers that must not bring in OpenCL, not even through the headers they
# include: the engine's header is read by every layer above gpu.
opencl_free=(engine/fish_eye_instance.h)
declare -A seen=()
opencl_in() { # prints the first header on the way to an OpenCL header
  local header="$1"
  [ -n "${seen[$header]:-}" ] && return 1
  seen[$header]=1
  [ -f "$src/$header" ] || return 1
  if grep -q '^[[:space:]]*#[[:space:]]*include[[:space:]]*<CL/' "$src/$header"; then echo "$header"; return 0; fi
  local included
  while IFS= read -r included; do
    if opencl_in "$included" >/dev/null; then echo "$header"; return 0; fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$src/$header")
  return 1
}
for header in "${opencl_free[@]}"; do
  seen=()
  if [ -f "$src/$header" ] && opencl_in "$header" >/dev/null; then
    echo "check-layers: $header includes an OpenCL header" >&2
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "check-layers: $failures include(s) against the layers" >&2
  exit 1
fi
echo "check-layers: every include of $src follows the layers"
