// RemapTable: for every view pixel the source offset it comes from, and the
// builder that fills it through a mapper stage.
#ifndef ORU_GEOMETRY_REMAP_TABLE_H
#define ORU_GEOMETRY_REMAP_TABLE_H

#include <cstdint>

#include "geometry/image_desc.h"
#include "geometry/transform_chain.h"

struct RemapTable {
  int32_t* Y = nullptr;   // w*h source luma (or packed pixel) byte offsets; 0 = outside
  int32_t* UV = nullptr;  // ceil(w/2)*ceil(h/2) source chroma offsets
  int32_t* Y_x = nullptr; // w*h source x, 10 fraction bits
  int32_t* Y_y = nullptr; // w*h source y, 10 fraction bits
  int32_t pixelCount = 0;
};

// Fills Y, Y_x, Y_y (view width*height entries) and UV with skip factor 1..4.
void BuildRemapTable(const ImageDesc& source, const ImageDesc& view, const TransformStage& mapper, int32_t* Y,
                     int32_t* Y_x, int32_t* Y_y, int32_t* UV, int skippedFactor);

#endif
