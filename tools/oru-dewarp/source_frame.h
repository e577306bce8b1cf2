// A decoded frame on its way to the library. The decoding thread hands on
// FFmpeg's frame itself; a dewarping thread then gives it to the library in
// place: its planes and linesizes as they are (HeldPlanes, for a library
// that takes frames with strides), or, for an older library that takes
// only packed frames, in place when its planes already lie as ProcessFrame
// reads them (luma rows of exactly the width, then U, then V, without
// gaps), its luma in place and its chroma copied when only the luma rows
// are tight, else copied into the tight picture first. So the decoding
// thread, which feeds FFmpeg's decoder threads, never copies a frame.
#ifndef ORU_DEWARP_SOURCE_FRAME_H
#define ORU_DEWARP_SOURCE_FRAME_H

#include "OruFishEye.h"
#include "picture.h"

struct AVFrame;

class SourceFrame {
public:
  SourceFrame();
  ~SourceFrame();
  SourceFrame(const SourceFrame&) = delete;
  SourceFrame& operator=(const SourceFrame&) = delete;

  // The tight picture: what Describe reads when no decoded frame is held.
  Picture picture;

  // Takes over a decoded frame (YUV420P or NV12, the format and range of
  // picture, which the caller sets; picture's buffer is not touched).
  void Hold(AVFrame* decoded);
  // True while a decoded frame is held.
  bool Holding() const;
  // The frame as the library takes it: the held frame in place when it is
  // tight, its luma in place with the chroma copied into picture when only
  // its luma rows are, else picture (after copying the held frame into it).
  FrameDesc Describe();
  // The held frame's planes and linesizes, as the library reads them in
  // place through PropertyProcessPlanes (call only while Holding()).
  OruPlanes HeldPlanes() const;
  // Copies a held frame into picture and lets it go.
  void Settle();
  // Lets a held frame go (picture is what counts from then on).
  void Release();

  // True when the planes of a YUV420P or NV12 frame lie as the library reads them.
  static bool Tight(const AVFrame* frame);
  // True when the luma rows of a frame are exactly its width.
  static bool LumaTight(const AVFrame* frame);

private:
  void FitPicture(); // picture gets the held frame's size
  AVFrame* frame_;
};

#endif
