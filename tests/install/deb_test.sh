#!/usr/bin/env bash
# Builds the Debian packages with CPack and uses them as Debian users would.
# The split: liborufisheye1 (the library, its soname link and the probe in
# /usr/lib/orufisheye/), liborufisheye-dev (header, .pc, CMake package,
# unversioned link), oru-dewarp (the tool and its manual page),
# python3-orufisheye and gstreamer1.0-orufisheye; each with its copyright
# and changelog, its own dependencies only, and no file of another. Then
# the packages are unpacked into clean roots: a pkg-config host and a CMake
# host build from liborufisheye-dev alone and run on the unpacked library
# and probe; the tool, the Python import and gst-inspect-1.0 run from their
# packages on the unpacked library.
# Usage: deb_test.sh BUILD_DIR VERSION PYTHON
set -euo pipefail
build="$1" version="$2" python="${3:-python3}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH PYTHONPATH GST_PLUGIN_PATH
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
major="${version%%.*}"
gst=no
grep -q '^ORU_BUILD_GST:BOOL=ON' "$build/CMakeCache.txt" && gst=yes
packages="liborufisheye$major liborufisheye-dev oru-dewarp python3-orufisheye"
[ "$gst" = yes ] && packages="$packages gstreamer1.0-orufisheye"
made="$(cd "$work/out" && ls ./*.deb | sed 's|^\./||' | sort | tr '\n' ' ')"
wanted="$(for p in $packages; do echo "${p}_${version}_$(dpkg --print-architecture).deb"; done | sort | tr '\n' ' ')"
[ "$made" = "$wanted" ] || fail "cpack made $made, not $wanted"
deb() { echo "$work/out/${1}_${version}_$(dpkg --print-architecture).deb"; }

plugindir="$(pkg-config --variable=pluginsdir gstreamer-1.0 2>/dev/null || true)"
site="$(sed -n 's/^ORU_PYTHON_INSTALL_DIR:PATH=//p' "$build/CMakeCache.txt")"
# package|entries it must hold (one per line in `dpkg-deb -c` form)|Depends it must name|Depends it must not name
contents_lib="./usr/lib/libOruFishEye.so.$version
./usr/lib/libOruFishEye.so.$major -> libOruFishEye.so.$version
./usr/lib/orufisheye/OpenCLProbe"
contents_dev="./usr/include/OruFishEye.h
./usr/lib/libOruFishEye.so -> libOruFishEye.so.$major
./usr/lib/pkgconfig/orufisheye.pc
./usr/lib/cmake/OruFishEye/OruFishEyeConfig.cmake
./usr/lib/cmake/OruFishEye/OruFishEyeConfigVersion.cmake
./usr/lib/cmake/OruFishEye/OruFishEyeTargets.cmake"
contents_tool="./usr/bin/oru-dewarp
./usr/share/man/man1/oru-dewarp.1.gz"
contents_python="./usr/$site/$(cd "$build/python" && ls orufisheye*.so)"
contents_gst=".$plugindir/libgstorudewarp.so"
check_package() {
  local package="$1" contents="$2" needs="$3" refuses="$4"
  local file; file="$(deb "$package")"
  dpkg-deb -c "$file" | awk '{print $6, $7, $8}' | sed 's/ *$//' >"$work/$package.contents"
  while IFS= read -r entry; do
    grep -qxF "$entry" "$work/$package.contents" || fail "$package lacks $entry"
  done <<<"$contents"
  for doc in copyright changelog.gz; do
    grep -qxF "./usr/share/doc/$package/$doc" "$work/$package.contents" || fail "$package lacks /usr/share/doc/$package/$doc"
  done
  if grep -q '/build/\|/work/\|/tmp/' "$work/$package.contents"; then fail "$package holds paths of the build machine"; fi
  [ "$(dpkg-deb -f "$file" Package)" = "$package" ] || fail "$file is package $(dpkg-deb -f "$file" Package)"
  [ "$(dpkg-deb -f "$file" Version)" = "$version" ] || fail "$package has version $(dpkg-deb -f "$file" Version)"
  local depends; depends="$(dpkg-deb -f "$file" Depends)"
  for dependency in $needs; do
    echo "$depends" | grep -q "$dependency" || fail "$package: Depends lacks $dependency: $depends"
  done
  for dependency in $refuses; do
    if echo "$depends" | grep -qi "$dependency"; then fail "$package: Depends names $dependency: $depends"; fi
  done
  # The changelog's newest entry is this version.
  dpkg-deb --fsys-tarfile "$file" | tar -xOf - "./usr/share/doc/$package/changelog.gz" | gzip -dc | head -1 >"$work/$package.changelog"
  grep -q "^orufisheye ($version) " "$work/$package.changelog" || fail "$package: the changelog starts with $(cat "$work/$package.changelog")"
}
not_media="libav libswscale gstreamer python opencl"
check_package "liborufisheye$major" "$contents_lib" "libc6 libstdc++6" "$not_media liborufisheye"
check_package liborufisheye-dev "$contents_dev" "liborufisheye$major (= $version)" "$not_media"
check_package oru-dewarp "$contents_tool" "liborufisheye$major (= $version) libavformat libavcodec libswscale" "gstreamer python opencl"
check_package python3-orufisheye "$contents_python" "liborufisheye$major (= $version) python3 python3-numpy" "libav gstreamer opencl"
[ "$gst" = yes ] && check_package gstreamer1.0-orufisheye "$contents_gst" "liborufisheye$major (= $version) libgstreamer1.0-0 libgstreamer-plugins-base1.0-0" "libav python opencl"
dpkg-deb -f "$(deb "liborufisheye$major")" Recommends | grep -q ocl-icd-libopencl1 || fail "liborufisheye$major does not recommend the OpenCL loader"
# No file lies in two packages.
cat "$work"/*.contents | grep -v '/$' | sort | uniq -d >"$work/shared"
[ ! -s "$work/shared" ] || fail "files in two packages: $(cat "$work/shared")"

# The development packages alone, unpacked into a clean root: hosts built
# through pkg-config and through find_package run on the unpacked library,
# which starts the probe from its private folder.
root="$work/root-dev"
for package in "liborufisheye$major" liborufisheye-dev; do dpkg-deb -x "$(deb "$package")" "$root"; done
libdir="$root/usr/lib"
run_host() {
  local name="$1" program="$2"
  "$program" "$work/$name.yuv" >"$work/$name.out" 2>"$work/$name.err" || { cat "$work/$name.err" >&2; fail "$name host failed"; }
  [ "$(realpath -s "$(cat "$work/$name.out")")" = "$libdir/libOruFishEye.so.$major" ] || fail "$name host linked $(cat "$work/$name.out")"
  probe="$(sed -n 's/.*Try to execute OpenCL probe from "\(.*\)"$/\1/p' "$work/$name.err")"
  [ -n "$probe" ] && [ "$(realpath -s "$probe")" = "$libdir/orufisheye/OpenCLProbe" ] || { cat "$work/$name.err" >&2; fail "$name host did not start the packaged probe"; }
}
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(realpath -s "$(pkg-config --variable=libdir orufisheye)")" = "$libdir" ] || fail "the packaged orufisheye.pc names $(pkg-config --variable=libdir orufisheye)"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror -o "$work/host-pc" "$here/host.cpp" $(pkg-config --cflags --libs orufisheye) \
  -Wl,-rpath,"$libdir" -ldl
run_host pkg-config "$work/host-pc"
cmake -S "$here/host" -B "$work/host-build" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/host-cmake.log" || { cat "$work/host-cmake.log" >&2; fail "find_package(OruFishEye) in the packaged root failed"; }
cmake --build "$work/host-build" >"$work/host-build.log" || { cat "$work/host-build.log" >&2; fail "the find_package host does not build"; }
run_host find_package "$work/host-build/host"
cmp -s "$work/pkg-config.yuv" "$work/find_package.yuv" || fail "the two hosts wrote different frames"
unset PKG_CONFIG_PATH

# The hosts' packages, each unpacked beside the library package only.
host_root() {
  local name="$1"; shift
  local dir="$work/root-$name"
  dpkg-deb -x "$(deb "liborufisheye$major")" "$dir"
  for package in "$@"; do dpkg-deb -x "$(deb "$package")" "$dir"; done
  echo "$dir"
}
root="$(host_root tool oru-dewarp)"
LD_DEBUG=files "$root/usr/bin/oru-dewarp" --opencl off --sample -l single -s 96x64 "$work/single.png" >"$work/tool.log" 2>&1 || { cat "$work/tool.log" >&2; fail "the packaged oru-dewarp failed"; }
grep -q "file=$root/usr/bin/../lib/libOruFishEye.so" "$work/tool.log" || fail "the packaged oru-dewarp did not load the packaged library"
[ -s "$work/single.png" ] || fail "the packaged oru-dewarp wrote no picture"
if command -v man >/dev/null; then
  MANWIDTH=100 man -l "$root/usr/share/man/man1/oru-dewarp.1.gz" 2>/dev/null | col -bx >"$work/man.txt"
  grep -q -- "--circle X,Y,R" "$work/man.txt" || fail "the packaged manual page does not render the options"
fi

root="$(host_root python python3-orufisheye)"
LD_DEBUG=files PYTHONPATH="$root/usr/$site" "$python" -c 'import orufisheye, sys; sys.stdout.write(orufisheye.__file__ + " " + orufisheye.__version__)' >"$work/python.out" 2>"$work/python.log" || { tail -5 "$work/python.log" >&2; fail "the packaged Python module does not import"; }
[ "$(cat "$work/python.out")" = "$root/usr/$site/$(cd "$build/python" && ls orufisheye*.so) $version" ] || fail "Python imported $(cat "$work/python.out")"
grep -q "calling init: $root/usr/lib/.*libOruFishEye.so.$major" "$work/python.log" || fail "the packaged Python module did not load the packaged library"

if [ "$gst" = yes ]; then
  root="$(host_root gst gstreamer1.0-orufisheye)"
  LD_DEBUG=files GST_PLUGIN_PATH="$root$plugindir" GST_PLUGIN_SYSTEM_PATH=/nonexistent GST_REGISTRY="$work/registry.bin" \
    gst-inspect-1.0 orudewarp >"$work/gst.out" 2>"$work/gst.log" || { tail -5 "$work/gst.log" >&2; fail "gst-inspect-1.0 does not find the packaged element"; }
  grep -q "calling init: $root/usr/lib/.*libOruFishEye.so.$major" "$work/gst.log" || fail "the packaged element did not load the packaged library"
  grep -q "Filename.*$root$plugindir/libgstorudewarp.so" "$work/gst.out" || fail "gst-inspect-1.0 shows another plugin file"
fi
echo "package checks passed"
