/*
 * Holds one reference to a decoded FFmpeg frame and presents it as library input with as little
 * copying as its layout allows. Hold moves the reference in, and Describe picks between no copy, a
 * chroma copy and a full copy through Settle. While a frame is held it takes precedence over
 * picture; after Settle or Release, picture is what Describe returns.
 */
#include "source_frame.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "ffmpeg_util.h"

SourceFrame::SourceFrame() : frame_(av_frame_alloc()) {}

SourceFrame::~SourceFrame() { av_frame_free(&frame_); }

void SourceFrame::Hold(AVFrame* decoded) {
  // The old reference has to go first: av_frame_move_ref overwrites its target without freeing
  // what that held.
  av_frame_unref(frame_);
  av_frame_move_ref(frame_, decoded);
}

void SourceFrame::Release() { av_frame_unref(frame_); }

bool SourceFrame::Holding() const { return frame_ != nullptr && frame_->data[0] != nullptr; }

bool SourceFrame::LumaTight(const AVFrame* frame) { return frame->linesize[0] == frame->width; }

bool SourceFrame::Tight(const AVFrame* frame) {
  const int w = frame->width, h = frame->height;
  const size_t luma = static_cast<size_t>(w) * h;
  // Chroma sizes round up, so odd sizes keep their last column and row: a width of 5 gives 3
  // chroma samples, and an NV12 chroma row of 6 bytes. For 1920x1080 planar, U must start 2073600
  // bytes after Y, and V 960 * 540 = 518400 bytes after U.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (!LumaTight(frame) || frame->data[1] != frame->data[0] + luma) return false;
  if (frame->format == AV_PIX_FMT_NV12) return frame->linesize[1] == 2 * cw;
  return frame->linesize[1] == cw && frame->linesize[2] == cw &&
         frame->data[2] == frame->data[1] + static_cast<size_t>(cw) * ch;
}

void SourceFrame::FitPicture() {
  if (picture.width != frame_->width || picture.height != frame_->height ||
      picture.data.size() != Picture::Bytes(frame_->width, frame_->height, picture.format)) {
    // The range is put back after Allocate, so the value the caller set stays with the picture.
    const bool full = picture.fullRange;
    picture.Allocate(frame_->width, frame_->height, picture.format);
    picture.fullRange = full;
  }
}

OruPlanes SourceFrame::HeldPlanes() const {
  OruPlanes planes{};
  planes.width = frame_->width;
  planes.height = frame_->height;
  planes.format = picture.format;
  const int count = picture.format == ColorFormatNV12 ? 2 : 3;
  for (int p = 0; p < count; ++p) {
    planes.data[p] = frame_->data[p];
    planes.stride[p] = frame_->linesize[p];
  }
  return planes;
}

FrameDesc SourceFrame::Describe() {
  if (Holding() && Tight(frame_)) {
    return FrameDesc{frame_->width, frame_->height, picture.format, frame_->data[0], frame_->data[1]};
  }
  if (Holding() && LumaTight(frame_)) {
    // Luma in place, chroma copied into the picture's chroma planes.
    FitPicture();
    const int cw = (frame_->width + 1) / 2, ch = (frame_->height + 1) / 2;
    uint8_t* chroma = picture.chroma();
    if (picture.format == ColorFormatNV12) {
      av_image_copy_plane(chroma, 2 * cw, frame_->data[1], frame_->linesize[1], 2 * cw, ch);
    } else {
      av_image_copy_plane(chroma, cw, frame_->data[1], frame_->linesize[1], cw, ch);
      av_image_copy_plane(chroma + static_cast<size_t>(cw) * ch, cw, frame_->data[2], frame_->linesize[2], cw, ch);
    }
    // Luma still points into the held frame, so this description is valid only until the frame is
    // released, settled or replaced.
    return FrameDesc{frame_->width, frame_->height, picture.format, frame_->data[0], chroma};
  }
  Settle();
  return FrameDesc{picture.width, picture.height, picture.format, picture.luma(), picture.chroma()};
}

void SourceFrame::Settle() {
  if (!Holding()) return;
  FitPicture();
  CopyFrameToPicture(frame_, &picture);
  // With the frame gone, Holding() turns false and a repeated Describe reads picture without
  // copying again.
  av_frame_unref(frame_);
}
