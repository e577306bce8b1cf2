// RemapTable: for every view pixel the source offset it comes from, and the
// builders that fill it through a view mapper or a stage.
#ifndef ORU_GEOMETRY_REMAP_TABLE_H
#define ORU_GEOMETRY_REMAP_TABLE_H

#include <cstdint>

#include "geometry/image_desc.h"
#include "geometry/transform_chain.h"
#include "geometry/view_mapper.h"

struct RemapTable {
  int32_t* Y = nullptr;   // w*h source luma (or packed pixel) byte offsets; 0 = outside
  int32_t* UV = nullptr;  // ceil(w/2)*ceil(h/2) source chroma offsets
  int32_t* Y_x = nullptr; // w*h source x, 10 fraction bits
  int32_t* Y_y = nullptr; // w*h source y, 10 fraction bits
  // Room for Y's and UV's entries in the order in which the processor walks
  // them, tile by tile: a slanted view's, or a dual band's spliced entries
  // (null: none).
  int32_t* walkY = nullptr;
  int32_t* walkUV = nullptr;
  int32_t pixelCount = 0;
};

// Fills Y, Y_x, Y_y (view width*height entries) and UV with skip factor
// 1..4: each computed point fills its skip x skip block and its chroma
// cells; points without an image keep 0. With Y_x and Y_y both null the
// positions, which only bilinear sampling reads, are not written: Y and UV
// are the same, for about a third of the bytes.
void BuildRemapTable(const SourceDesc& source, const ImageDesc& view, const ViewMapper& mapper, int32_t* Y,
                     int32_t* Y_x, int32_t* Y_y, int32_t* UV, int skippedFactor);

// The same table point by point through a stage on centred view points
// (the chain of the mapper, or any other stage): the reference.
void BuildRemapTableReference(const SourceDesc& source, const ImageDesc& view, const TransformStage& mapper,
                              int32_t* Y, int32_t* Y_x, int32_t* Y_y, int32_t* UV, int skippedFactor);

#endif
