// The names the hosts give the library's layouts, mounts, projections and
// frame formats: one table each, read by oru-dewarp's options, the Python
// module's arguments and the GStreamer element's enums.
#ifndef ORU_HOSTS_HOST_NAMES_H
#define ORU_HOSTS_HOST_NAMES_H

#include <cstddef>
#include <cstring>
#include <string>

#include "OruFishEye.h"

namespace host_kit {

struct NamedValue {
  const char* name;
  int value;
};

inline constexpr NamedValue kLayoutNames[] = {
    {"single", LayoutSingle}, {"quad", LayoutQuad}, {"dual", LayoutDualPerimeter}};
inline constexpr NamedValue kMountNames[] = {{"wall", MountWall}, {"ceiling", MountCeiling}, {"floor", MountFloor}};
inline constexpr NamedValue kProjectionNames[] = {{"rectilinear", ViewProjectionRectilinear},
                                                  {"equirectangular", ViewProjectionEquirectangular},
                                                  {"mercator", ViewProjectionMercator},
                                                  {"miller", ViewProjectionMiller},
                                                  {"panini", ViewProjectionPanini}};
// Packed names only say how the caller reads the bytes: the library remaps
// every byte as it is, so rgb and bgr (and rgba and bgra) are one format.
inline constexpr NamedValue kFormatNames[] = {
    {"i420", ColorFormatYUV420},   {"yuv420", ColorFormatYUV420},  {"yuv420p", ColorFormatYUV420},
    {"nv12", ColorFormatNV12},     {"bgr", ColorFormatPacked24},   {"rgb", ColorFormatPacked24},
    {"bgra", ColorFormatPacked32}, {"rgba", ColorFormatPacked32}};

// The entry named `text` (exact, case-sensitive), or null.
template <size_t N>
const NamedValue* FindName(const NamedValue (&table)[N], const char* text) {
  if (text == nullptr) return nullptr;
  for (const NamedValue& entry : table) {
    if (std::strcmp(entry.name, text) == 0) return &entry;
  }
  return nullptr;
}

// The first name of `value`, or `unknown`.
template <size_t N>
const char* NameOf(const NamedValue (&table)[N], int value, const char* unknown = "unknown") {
  for (const NamedValue& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return unknown;
}

// The names for a message, e.g. "single, quad or dual"; `quote` wraps each.
template <size_t N>
std::string NameList(const NamedValue (&table)[N], const char* quote = "", const char* last = " or ") {
  std::string text;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) text += i + 1 == N ? last : ", ";
    text += std::string(quote) + table[i].name + quote;
  }
  return text;
}

} // namespace host_kit

#endif
