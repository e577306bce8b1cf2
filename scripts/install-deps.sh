#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tool need.
# As root it installs what is missing with apt-get; otherwise it prints the
# command to run and fails.
set -euo pipefail

packages=(
  build-essential cmake pkg-config binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  opencl-headers ocl-icd-libopencl1 pocl-opencl-icd
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  # the Python module and its tests, the Debian package (cpack -G DEB)
  pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest python3-opencv dpkg-dev file
  # The GStreamer element and its tests (pipelines, a live window under Xvfb).
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-x
  gstreamer1.0-plugins-ugly  # x264enc, in the README's H.264 pipelines
  xvfb xdotool x11-apps imagemagick python3
  # the libFuzzer targets (scripts/test.sh's fuzzing stage)
  clang-14 libclang-rt-14-dev
  iproute2  # ss: the live-stream test of oru-dewarp waits for its local listeners
  man-db  # the manual page test renders oru-dewarp.1 with man
  # portable SIMD with run-time dispatch (the remap loops and table rows)
  libhwy-dev
  # the WebAssembly build (emcmake), its node tests and the viewer page's
  # test in headless Chromium through Selenium; tsc for the package's
  # TypeScript declarations
  emscripten binaryen nodejs node-acorn chromium chromium-driver python3-selenium node-typescript
  # JPEG round trips of the lens detection's rendered frames, the real photograph's luma
  libjpeg-dev
)

# npm packs the JavaScript package: some Node.js builds bring it along,
# Debian's comes as a package of its own.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
