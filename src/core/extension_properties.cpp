#include "core/extension_properties.h"

#include <cstdio>

#include "core/oru_fisheye_core.h"

#ifndef ORU_VERSION_MAJOR
#error "ORU_VERSION_MAJOR, ORU_VERSION_MINOR and ORU_VERSION_PATCH come from the build"
#endif

void FillVersionInfo(OruVersionInfo* info) {
  info->major = ORU_VERSION_MAJOR;
  info->minor = ORU_VERSION_MINOR;
  info->patch = ORU_VERSION_PATCH;
  std::snprintf(info->text, sizeof info->text, "%d.%d.%d", ORU_VERSION_MAJOR, ORU_VERSION_MINOR,
                ORU_VERSION_PATCH);
}

void OruFishEyeCore::SetExtensionProperty(int32_t id, void* value) {
  (void)value;
  switch (id) {
    default:
      // Unknown ids, and the get-only ones, leave the record untouched.
      break;
  }
}

void OruFishEyeCore::GetExtensionProperty(int32_t id, void* value) {
  switch (id) {
    case PropertyLibraryVersion:
      if (auto* info = ExtensionRecord<OruVersionInfo>(value)) {
        FillVersionInfo(info);
        SetExtensionResult(value, true);
      }
      break;
    default:
      break;
  }
}
