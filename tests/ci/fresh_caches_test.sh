#!/usr/bin/env bash
# scripts/fresh-caches.sh, as scripts/test.sh uses it before every suite:
# each call gives new, empty cache folders that child processes see, and
# removes the previous ones; and test.sh makes that call before it runs each
# suite's tests and before the fuzzing.
# Usage: fresh_caches_test.sh SOURCE_ROOT
set -euo pipefail
root="$1"
fail() { echo "fresh-caches: $*" >&2; exit 1; }
. "$root/scripts/fresh-caches.sh"

empty_folder() { [ -d "$1" ] && [ -z "$(ls -A "$1")" ]; }

oru_fresh_caches
first="$oru_caches_folder" pocl="$POCL_CACHE_DIR" cache="$XDG_CACHE_HOME"
empty_folder "$POCL_CACHE_DIR" || fail "POCL_CACHE_DIR '$POCL_CACHE_DIR' is not an empty folder"
empty_folder "$XDG_CACHE_HOME" || fail "XDG_CACHE_HOME '$XDG_CACHE_HOME' is not an empty folder"
case "$POCL_CACHE_DIR$XDG_CACHE_HOME" in "$HOME"/*) fail "a cache folder lies in the home folder" ;; esac
# Child processes see them.
sh -c '[ "$POCL_CACHE_DIR" = "$1" ] && [ "$XDG_CACHE_HOME" = "$2" ]' sh "$pocl" "$cache" ||
  fail "a child process does not see the cache folders"

# A suite fills them; the next suite starts empty again, elsewhere.
mkdir -p "$POCL_CACHE_DIR/kernel" "$XDG_CACHE_HOME/gstreamer-1.0"
oru_fresh_caches
[ "$POCL_CACHE_DIR" != "$pocl" ] && [ "$XDG_CACHE_HOME" != "$cache" ] || fail "the next suite gets the same folders"
[ ! -e "$first" ] || fail "the previous suite's caches '$first' were not removed"
empty_folder "$POCL_CACHE_DIR" && empty_folder "$XDG_CACHE_HOME" || fail "the next suite's caches are not empty"
second="$oru_caches_folder"
oru_drop_caches
[ ! -e "$second" ] || fail "the last caches '$second' were not removed"

# test.sh: every ctest run and the fuzz targets' runs come after a call
# that made the caches fresh, with no other run in between.
awk '
  /oru_fresh_caches/ && !/^[[:space:]]*#/ { fresh = 1; next }
  /ctest |"\$dir\/bin\/fuzz_/ {
    if (!fresh) { print "fresh-caches: scripts/test.sh line " NR " runs tests on used caches: " $0; bad = 1 }
    if ($0 ~ /ctest /) fresh = 0
  }
  END { exit bad }' "$root/scripts/test.sh" >&2 || fail "a suite of scripts/test.sh starts on used caches"
[ "$(grep -c 'ctest ' "$root/scripts/test.sh")" -ge 2 ] || fail "scripts/test.sh runs no suites"
echo "fresh-caches: every suite starts on empty caches"
