// The records of the extension property ids: the size check every id makes
// before it reads a field, and the verdict it writes back.
#ifndef ORU_CORE_EXTENSION_PROPERTIES_H
#define ORU_CORE_EXTENSION_PROPERTIES_H

#include <cstddef>

#include "OruFishEye.h"

// The record behind value when its header says it holds at least the
// fields up to firstVersionSize (the record's first published size); else
// marks it refused and returns null. A record of an unknown id is left
// alone, so an older library's silence stays readable as result 0.
template <typename Record>
Record* ExtensionRecord(void* value, size_t firstVersionSize = sizeof(Record)) {
  auto* header = static_cast<OruPropertyHeader*>(value);
  if (header->size < firstVersionSize) {
    header->result = -1;
    return nullptr;
  }
  return static_cast<Record*>(value);
}

inline void SetExtensionResult(void* value, bool done) {
  static_cast<OruPropertyHeader*>(value)->result = done ? 1 : -1;
}

// The library's version as the record reports it (from project(VERSION)).
void FillVersionInfo(OruVersionInfo* info);

// A detection on the record's frame; false (nothing written) for a missing
// frame or one without samples.
bool FillLensDetection(OruLensDetection* detection);

#endif
