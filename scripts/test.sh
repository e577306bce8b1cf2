#!/usr/bin/env bash
# Builds the project and runs every test: once in a normal build with
# warnings as errors, then the WebAssembly build (emcmake) whose node and
# headless Chromium tests compare with that normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer,
# once under ThreadSanitizer; then runs each libFuzzer target of fuzz/ for
# ORU_FUZZ_SECONDS seconds (default 35). Each of them starts on empty
# caches (scripts/fresh-caches.sh).
# Usage: scripts/test.sh [--no-sanitizers]   (--no-sanitizers: the normal build only)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
sanitizers=1
[ "${1:-}" = "--no-sanitizers" ] && sanitizers=0

# Every suite runs as a first run, on caches that start empty.
. "$root/scripts/fresh-caches.sh"
trap oru_drop_caches EXIT

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -DORU_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  oru_fresh_caches
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== normal build =="
run_suite "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== WebAssembly build =="
# The module, the JavaScript package and the viewer page; the tests compare
# the module's frames with the normal build's and drive the page in Chromium.
emcmake cmake -S "$root" -B "$root/build/wasm" -DCMAKE_BUILD_TYPE=Release -DORU_WERROR=ON \
  -DORU_NATIVE_BUILD_DIR="$root/build/test" >/dev/null
cmake --build "$root/build/wasm" -j "$jobs"
oru_fresh_caches
(cd "$root/build/wasm" && ctest --output-on-failure -j "$jobs" --timeout 600)

if [ "$sanitizers" -eq 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
  # use_sigaltstack=0: the OpenCL runtime's compiler (LLVM) replaces the
  # alternate signal stack of the threads it runs on with one of its own from
  # malloc; AddressSanitizer would unmap that block when such a thread ends
  # and abort the test with "failed to deallocate".
  # Leak checking is on, except in the processes that ran the OpenCL
  # runtime, whose exit it does not survive (tests/sanitizers/lsan_opencl.cpp).
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:use_sigaltstack=0"
  export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DORU_SANITIZE=address,undefined,float-cast-overflow -DORU_BUILD_BENCH=OFF -DORU_BUILD_PYTHON=OFF -DORU_BUILD_GST=OFF \
    -DORU_SOAK_TESTS=OFF
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

  echo "== ThreadSanitizer build =="
  export TSAN_OPTIONS="halt_on_error=1:suppressions=$root/tests/tsan.supp"
  run_suite "$root/build/tsan" -DCMAKE_BUILD_TYPE=Debug -DORU_SANITIZE=thread -DORU_BUILD_BENCH=OFF -DORU_BUILD_PYTHON=OFF -DORU_BUILD_GST=OFF \
    -DORU_SOAK_TESTS=OFF
fi

run_fuzzing() {
  local dir="$root/build/fuzz"
  local seconds="${ORU_FUZZ_SECONDS:-35}"
  local targets=(calibration_text calibration_file ini_file lens_detection process_frame)
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -DORU_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORU_BUILD_FUZZ=ON -DORU_BUILD_TESTS=OFF -DORU_BUILD_TOOLS=OFF -DORU_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"
  oru_fresh_caches
  for target in "${targets[@]}"; do
    # The run grows a corpus of its own; the repository's seeds and
    # regressions are read only. A crash leaves its input in artifacts/.
    local work="$dir/runs/$target"
    rm -rf "$work" && mkdir -p "$work/corpus" "$dir/artifacts"
    local inputs=("$root/fuzz/corpus/$target")
    [ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
    if ! (cd "$work" && "$dir/bin/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
          -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" \
          "$work/corpus" "${inputs[@]}" >"$work/log" 2>&1); then
      grep -v '^\[OruFishEye\] ' "$work/log" | tail -n 40
      echo "fuzz_$target failed: its input is in $dir/artifacts/; add it to fuzz/regressions/$target/" >&2
      return 1
    fi
    echo "fuzz_$target: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log" | grep -o '[0-9]*$') runs in ${seconds} s"
  done
}

if [ "$sanitizers" -eq 1 ]; then
  unset TSAN_OPTIONS
  echo "== fuzzing (libFuzzer, ASan + UBSan) =="
  run_fuzzing
fi
