#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what it holds: the
# library with its soname links and the probe beside it in /usr/lib, the
# header, oru-dewarp, the pkg-config file, the CMake package and the Python
# module; its version and the declared dependencies. The unpacked tool runs
# on the unpacked library.
# Usage: deb_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1" version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb="$(ls "$work"/out/*.deb)"
[ "$(echo "$deb" | wc -l)" = 1 ] || fail "cpack made $deb"
dpkg-deb -c "$deb" | awk '{print $6, $7, $8}' | sed 's/ *$//' >"$work/contents"
echo "contents of $(basename "$deb"):"
cat "$work/contents"

major="${version%%.*}"
for entry in "./usr/lib/libOruFishEye.so.$version" "./usr/lib/libOruFishEye.so.$major -> libOruFishEye.so.$version" \
    "./usr/lib/libOruFishEye.so -> libOruFishEye.so.$major" ./usr/lib/OpenCLProbe ./usr/include/OruFishEye.h \
    ./usr/bin/oru-dewarp ./usr/lib/pkgconfig/orufisheye.pc ./usr/lib/cmake/OruFishEye/OruFishEyeConfig.cmake \
    ./usr/lib/cmake/OruFishEye/OruFishEyeConfigVersion.cmake; do
  grep -qxF "$entry" "$work/contents" || fail "the package lacks $entry"
done
grep -q '^\./usr/lib/python3[^ ]*/dist-packages/orufisheye\.cpython-[^ ]*\.so$' "$work/contents" || fail "the package lacks the Python module"
if grep -q '^ORU_BUILD_GST:BOOL=ON' "$build/CMakeCache.txt"; then
  plugindir="$(pkg-config --variable=pluginsdir gstreamer-1.0)"
  grep -qxF ".$plugindir/libgstorudewarp.so" "$work/contents" || fail "the package lacks the GStreamer element in $plugindir"
fi
if grep -q '/build/\|/work/' "$work/contents"; then fail "the package holds paths of the build machine"; fi

[ "$(dpkg-deb -f "$deb" Package)" = orufisheye ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
for dependency in libc6 libstdc++6 libavformat libavcodec libswscale; do
  echo "$depends" | grep -q "$dependency" || fail "Depends lacks $dependency: $depends"
done
if echo "$depends" | grep -qi opencl; then fail "Depends requires OpenCL: $depends"; fi
dpkg-deb -f "$deb" Recommends | grep -q ocl-icd-libopencl1 || fail "Recommends lacks the OpenCL loader"

# The unpacked tree works where it lies: the tool loads the library beside it.
dpkg-deb -x "$deb" "$work/root"
libdir="$(PKG_CONFIG_PATH="$work/root/usr/lib/pkgconfig" pkg-config --variable=libdir orufisheye)"
[ "$(realpath -s "$libdir")" = "$work/root/usr/lib" ] || fail "the packaged orufisheye.pc names $libdir, not the folder beside it"
LD_DEBUG=files "$work/root/usr/bin/oru-dewarp" --opencl off --sample -l single -s 96x64 "$work/single.png" >"$work/tool.log" 2>&1 || { cat "$work/tool.log" >&2; fail "the packaged oru-dewarp failed"; }
grep -q "file=$work/root/usr/bin/../lib/libOruFishEye.so" "$work/tool.log" || fail "the packaged oru-dewarp did not load the packaged library"
echo "package checks passed"
