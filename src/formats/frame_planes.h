// Frames whose planes lie anywhere in memory, each with its own row stride
// (OruPlanes): the planes a format has, the bytes each spans, and the
// checks a host's description must pass before any of it is read or
// written.
#ifndef ORU_FORMATS_FRAME_PLANES_H
#define ORU_FORMATS_FRAME_PLANES_H

#include <cstdint>

#include "OruFishEye.h"

// Planes of a ColorFormat: 3 for YUV420 (Y, U, V), 2 for NV12 (Y, pairs),
// 1 for packed pixels, 0 for an unknown format.
int PlaneCountOf(int32_t colorFormat);

// Rows and bytes of one row of plane p of a w x h frame.
int64_t PlaneRows(int32_t colorFormat, int64_t height, int p);
int64_t PlaneRowBytes(int32_t colorFormat, int64_t width, int p);

// The bytes plane p spans: stride * (rows - 1) + row bytes.
int64_t PlaneSpan(const OruPlanes& planes, int p);

// Whether the record describes a frame the library can read or write: a
// known format, sizes > 0, a pointer for every plane of the format, every
// stride at least its row's bytes, reserved 0, and every plane's span
// addressable by the remap tables' 32-bit offsets.
bool PlanesUsable(const OruPlanes& planes);

// Whether a plane of a shares a byte with a plane of b (the spans of the
// planes, rows and the gaps between them alike).
bool PlanesOverlap(const OruPlanes& a, const OruPlanes& b);
// Whether two planes of one record share a byte.
bool PlanesOverlapEachOther(const OruPlanes& planes);

// Whether the planes lie exactly as ProcessFrame lays out a frame from
// data[0] on: rows packed, chroma right after the luma, V right after U.
bool PlanesContiguous(const OruPlanes& planes);

// The record of a frame laid out as ProcessFrame takes it (plane1 null:
// chroma after the luma).
OruPlanes ContiguousPlanes(int32_t width, int32_t height, int32_t format, uint8_t* plane0, uint8_t* plane1);

// Copies every row of the planes from firstPlane on from one record to
// another of the same size and format.
void CopyPlanes(const OruPlanes& from, const OruPlanes& to, int firstPlane = 0);

#endif
