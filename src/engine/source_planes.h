// The planes of the host's source frame as a view's source descriptor
// describes them, and the temporary black first pixel that makes table
// entries of 0 (outside the lens image) come out black with neutral chroma.
#ifndef ORU_ENGINE_SOURCE_PLANES_H
#define ORU_ENGINE_SOURCE_PLANES_H

#include <cstdint>

#include "geometry/image_desc.h"

struct SourcePlanes {
  uint8_t* luma = nullptr;    // plane 0: luma, or the packed pixels
  uint8_t* chromaU = nullptr; // planar: U plane; NV12: the pair plane (U bytes)
  uint8_t* chromaV = nullptr; // planar: V plane; NV12: the pair plane + 1 (V bytes)
  int32_t bytesPerPixel = 1;  // packed: 3 or 4
  bool packed = false;
};

// Chroma follows the luma plane when plane1 is null.
SourcePlanes SourcePlanesOf(const ImageDesc& source);

// Bytes per pixel of a descriptor: 3 or 4 for packed frames, else 1.
int32_t BytesPerPixelOf(const ImageDesc& desc);

// Writes black luma (packed: zero bytes for the whole first pixel) and
// neutral chroma into the first source samples for its lifetime, and puts
// the host's bytes back when it ends.
class OutsidePixelSentinel {
public:
  explicit OutsidePixelSentinel(const SourcePlanes& planes);
  ~OutsidePixelSentinel();
  OutsidePixelSentinel(const OutsidePixelSentinel&) = delete;
  OutsidePixelSentinel& operator=(const OutsidePixelSentinel&) = delete;

private:
  static constexpr int kMaxSaved = 6;
  uint8_t* where_[kMaxSaved] = {};
  uint8_t saved_[kMaxSaved] = {};
  int count_ = 0;
  void Replace(uint8_t* where, uint8_t value);
};

#endif
