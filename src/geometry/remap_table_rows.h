// The table builder's point loop, chosen once per process: the plain loop
// and its SIMD variants for the CPU's best target (Highway run-time
// dispatch), which give the same entries.
#ifndef ORU_GEOMETRY_REMAP_TABLE_ROWS_H
#define ORU_GEOMETRY_REMAP_TABLE_ROWS_H

#include <cstdint>

// How mapped points become table entries for one source frame.
struct TableEntryParams {
  float originX = 0.0f; // added to the mapped point: the source's centre
  float originY = 0.0f;
  float srcWidth = 0.0f; // points inside [0, srcWidth) x [0, srcHeight) have an image
  float srcHeight = 0.0f;
  int32_t stride = 0;        // source row bytes
  int32_t bytesPerPixel = 1; // 1, or 3 and 4 for packed sources
  int32_t chromaRow = 0;     // chroma row bytes (NV12: pairs)
  int32_t chromaPairs = 0;   // 1: NV12 (offset of the pair's U byte), 0: planar
};

struct RemapTableRowLoops {
  // For n mapped points (px, py) with ok[i] != 0 where the chain has a
  // result: the luma offset, the 10-bit fixed-point source position and
  // the chroma offset of the source pixel; ok[i] becomes 1 for points
  // inside the source and 0 for the others, whose entries are all 0. With
  // fx and fy null the positions are neither computed nor written.
  void (*entries)(const float* px, const float* py, uint8_t* ok, int n, const TableEntryParams& p, int32_t* luma,
                  int32_t* fx, int32_t* fy, int32_t* chroma);
  // Skip blocks of four: the n points' entries (luma[i], fx[i], fy[i])
  // fill columns [4 i, 4 i + 4) of `rows` table rows `pitch` entries apart
  // from Y, Yx and Yy (Yx and Yy both null: Y alone), the points being
  // whole blocks. The position arrays,
  // which a nearest remap never reads, may be written past the cache
  // (then hwy::FlushStream() must follow before another thread reads them).
  void (*fillBlocks4)(const int32_t* luma, const int32_t* fx, const int32_t* fy, int n, int rows, int64_t pitch,
                      int32_t* Y, int32_t* Yx, int32_t* Yy);
};

const RemapTableRowLoops& ActiveRemapTableRowLoops();
RemapTableRowLoops ReferenceRemapTableRowLoops();
// The variants of the target Highway chooses now (for the tests).
RemapTableRowLoops ChosenTargetRemapTableRowLoops();

#endif
