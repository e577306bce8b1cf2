#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a newcomer
# would: the files and links in their places, a host built once through
# pkg-config and once through find_package(OruFishEye) that runs on a frame
# with the installed library and the probe in its private folder, the
# installed oru-dewarp without LD_LIBRARY_PATH and its manual page, and the
# installed Python module.
# Usage: install_test.sh BUILD_DIR VERSION PYTHON
set -euo pipefail
build="$1" version="$2" python="$3"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
unset LD_LIBRARY_PATH PYTHONPATH
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# Files, links and the soname.
major="${version%%.*}"
for file in "lib/libOruFishEye.so.$version" lib/orufisheye/OpenCLProbe include/OruFishEye.h bin/oru-dewarp \
    share/man/man1/oru-dewarp.1.gz share/doc/liborufisheye1/copyright share/doc/oru-dewarp/changelog.gz \
    lib/pkgconfig/orufisheye.pc lib/cmake/OruFishEye/OruFishEyeConfig.cmake \
    lib/cmake/OruFishEye/OruFishEyeConfigVersion.cmake lib/cmake/OruFishEye/OruFishEyeTargets.cmake; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
[ "$(readlink "$prefix/lib/libOruFishEye.so.$major")" = "libOruFishEye.so.$version" ] || fail "libOruFishEye.so.$major does not point at libOruFishEye.so.$version"
[ "$(readlink "$prefix/lib/libOruFishEye.so")" = "libOruFishEye.so.$major" ] || fail "libOruFishEye.so does not point at libOruFishEye.so.$major"
soname="$(readelf -d "$prefix/lib/libOruFishEye.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[ "$soname" = "libOruFishEye.so.$major" ] || fail "soname is '$soname'"
[ -x "$prefix/lib/orufisheye/OpenCLProbe" ] || fail "the probe is not executable"
[ ! -e "$prefix/lib/OpenCLProbe" ] || fail "the probe lies loose in lib/"

# The host runs the installed library, which starts the probe beside itself.
run_host() {
  local name="$1" program="$2"
  "$program" "$work/$name.yuv" >"$work/$name.out" 2>"$work/$name.err" || { cat "$work/$name.err" >&2; fail "$name host failed"; }
  [ "$(realpath -s "$(cat "$work/$name.out")")" = "$prefix/lib/libOruFishEye.so.$major" ] || fail "$name host linked $(cat "$work/$name.out")"
  probe="$(sed -n 's/.*Try to execute OpenCL probe from "\(.*\)"$/\1/p' "$work/$name.err")"
  [ -n "$probe" ] && [ "$(realpath -s "$probe")" = "$prefix/lib/orufisheye/OpenCLProbe" ] || { cat "$work/$name.err" >&2; fail "$name host did not start the installed probe"; }
  if grep -q "CreateProcess failed" "$work/$name.err"; then fail "$name host could not start the probe"; fi
}

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion orufisheye)" = "$version" ] || fail "pkg-config reports version $(pkg-config --modversion orufisheye)"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror -o "$work/host-pc" "$here/host.cpp" $(pkg-config --cflags --libs orufisheye) \
  -Wl,-rpath,"$(pkg-config --variable=libdir orufisheye)" -ldl
run_host pkg-config "$work/host-pc"

cmake -S "$here/host" -B "$work/host-build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/host-cmake.log" || { cat "$work/host-cmake.log" >&2; fail "find_package(OruFishEye) failed"; }
cmake --build "$work/host-build" >"$work/host-build.log" || { cat "$work/host-build.log" >&2; fail "the find_package host does not build"; }
run_host find_package "$work/host-build/host"
cmp -s "$work/pkg-config.yuv" "$work/find_package.yuv" || fail "the two hosts wrote different frames"
# A major version the package does not offer is refused.
sed 's/find_package(OruFishEye 1.0 REQUIRED)/find_package(OruFishEye 99 REQUIRED)/' "$here/host/CMakeLists.txt" >"$work/CMakeLists.txt"
mkdir -p "$work/host-99" && cp "$work/CMakeLists.txt" "$work/host-99/" && cp "$here/host.cpp" "$work/"
if cmake -S "$work/host-99" -B "$work/host-99/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(OruFishEye 99) accepted version $version"
fi

# The installed tool finds the installed library by itself.
# --version names the tool's version, then the loaded library's and its file.
versions="$("$prefix/bin/oru-dewarp" --version)"
[ "$versions" = "oru-dewarp $version
libOruFishEye $version ($prefix/bin/../lib/libOruFishEye.so.$major)" ] || fail "oru-dewarp --version says '$versions'"
LD_DEBUG=files "$prefix/bin/oru-dewarp" --opencl off --sample -l quad -s 128x96 "$work/quad.png" >"$work/tool.log" 2>&1 || { cat "$work/tool.log" >&2; fail "the installed oru-dewarp failed"; }
grep -q "file=$prefix/bin/../lib/libOruFishEye.so" "$work/tool.log" || { grep 'file=.*OruFishEye' "$work/tool.log" >&2; fail "the installed oru-dewarp did not load the installed library"; }
[ -s "$work/quad.png" ] || fail "the installed oru-dewarp wrote no picture"

# The installed Python module imports from site-packages and uses the installed library.
site="$(sed -n 's/^ORU_PYTHON_INSTALL_DIR:PATH=//p' "$build/CMakeCache.txt")"
module="$(PYTHONPATH="$prefix/$site" "$python" -c 'import orufisheye, sys; print(orufisheye.__file__); print(orufisheye.__version__)')" || fail "the installed Python module does not import"
[ "$(echo "$module" | head -1 | cut -c1-${#prefix})" = "$prefix" ] || fail "Python imported $module"
[ "$(echo "$module" | tail -1)" = "$version" ] || fail "the Python module reports version $(echo "$module" | tail -1)"
LD_DEBUG=files PYTHONPATH="$prefix/$site" "$python" -c 'import orufisheye' 2>"$work/python.log"
grep -q "calling init: $prefix/.*libOruFishEye.so.$major" "$work/python.log" || { grep OruFishEye "$work/python.log" >&2; fail "the Python module did not load the installed library"; }
# Every installed file lies under the prefix (the manifest lists them).
outside="$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)"
[ -z "$outside" ] || fail "the install wrote outside its prefix: $outside"

# The installed GStreamer element (when built) loads the installed library.
plugin="$(find "$prefix" -name libgstorudewarp.so | head -1)"
if grep -q '^ORU_BUILD_GST:BOOL=ON' "$build/CMakeCache.txt"; then
  [ -n "$plugin" ] || fail "the GStreamer plugin is not installed under the prefix"
  LD_DEBUG=files GST_PLUGIN_PATH="$(dirname "$plugin")" GST_PLUGIN_SYSTEM_PATH=/nonexistent \
    GST_REGISTRY="$work/registry.bin" gst-inspect-1.0 orudewarp >"$work/gst.out" 2>"$work/gst.log" ||
    { tail -5 "$work/gst.log" >&2; fail "gst-inspect-1.0 does not find the installed element"; }
  grep -q "calling init: $prefix/.*libOruFishEye.so.$major" "$work/gst.log" ||
    { grep OruFishEye "$work/gst.log" >&2; fail "the installed element did not load the installed library"; }
fi
echo "install checks passed"
