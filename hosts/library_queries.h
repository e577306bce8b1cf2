// What the hosts ask a core about the library itself: its version, and
// whether "OruFishEye.ini" in the current folder chose for them, in the one
// line oru-dewarp, the GStreamer element and the Python module show.
#ifndef ORU_HOSTS_LIBRARY_QUERIES_H
#define ORU_HOSTS_LIBRARY_QUERIES_H

#include <string>

#include "OruFishEye.h"

namespace host_library {

// The library's version (needs no engine); false for a library older than
// the extension ids, which cannot tell.
inline bool LibraryVersion(IOruFishEyeCore* core, OruVersionInfo* info) {
  *info = OruVersionInfo{};
  info->header.size = sizeof *info;
  const int32_t id = PropertyLibraryVersion;
  core->GetProperty(&id, info);
  info->text[sizeof info->text - 1] = '\0';
  return info->header.result == 1;
}

// One line telling that the core's engine read "OruFishEye.ini" and what
// its first frame takes from the file in place of the host's choices;
// empty when no file was read (or the library cannot tell).
inline std::string ConfigFileNote(IOruFishEyeCore* core) {
  OruConfigFile file{};
  file.header.size = sizeof file;
  const int32_t id = PropertyConfigFile;
  core->GetProperty(&id, &file);
  if (file.header.result != 1 || file.read != 1) return std::string();
  std::string note = "OruFishEye.ini in the current folder was read: OpenCL ";
  note += file.openCLEnable == 1 ? "on" : "off";
  note += ", quality " + std::to_string(file.qualityLevel);
  if (file.openCLEnable == 1 && file.deviceIndex >= 0) note += ", OpenCL device " + std::to_string(file.deviceIndex);
  note += ", in place of this program's settings (a key the file lacks counts as its default: OpenCL on, quality 0)";
  return note;
}

} // namespace host_library

#endif
