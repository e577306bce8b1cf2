#!/usr/bin/env bash
# Builds the project and runs every test: once in a normal build with
# warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# once under ThreadSanitizer.
# Usage: scripts/test.sh [--no-sanitizers]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
sanitizers=1
[ "${1:-}" = "--no-sanitizers" ] && sanitizers=0

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -DORU_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== normal build =="
run_suite "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "$sanitizers" -eq 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DORU_SANITIZE=address,undefined,float-cast-overflow -DORU_BUILD_BENCH=OFF
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

  echo "== ThreadSanitizer build =="
  export TSAN_OPTIONS="halt_on_error=1:suppressions=$root/tests/tsan.supp"
  run_suite "$root/build/tsan" -DCMAKE_BUILD_TYPE=Debug -DORU_SANITIZE=thread -DORU_BUILD_BENCH=OFF
fi
