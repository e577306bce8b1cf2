# Sourced by scripts/test.sh: oru_fresh_caches gives the commands that follow
# the caches of a machine that never ran the library. The OpenCL runtime's
# kernel cache (PoCL's POCL_CACHE_DIR) and the user's cache folder
# (XDG_CACHE_HOME: GStreamer's registry, fontconfig, Mesa, and PoCL's cache
# when POCL_CACHE_DIR is unset) start empty, in a new folder; the folder of
# the previous call is removed, and oru_drop_caches removes the last one.
# A first run is where processes that start together meet an empty cache.
oru_caches_folder=""

oru_drop_caches() {
  if [ -n "$oru_caches_folder" ]; then rm -rf "$oru_caches_folder"; fi
  oru_caches_folder=""
}

oru_fresh_caches() {
  oru_drop_caches
  oru_caches_folder="$(mktemp -d "${TMPDIR:-/tmp}/orufisheye-caches-XXXXXX")"
  mkdir -p "$oru_caches_folder/pocl" "$oru_caches_folder/cache"
  export POCL_CACHE_DIR="$oru_caches_folder/pocl" XDG_CACHE_HOME="$oru_caches_folder/cache"
}
