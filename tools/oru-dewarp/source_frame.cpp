#include "source_frame.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "ffmpeg_util.h"

SourceFrame::SourceFrame() : frame_(av_frame_alloc()) {}

SourceFrame::~SourceFrame() { av_frame_free(&frame_); }

void SourceFrame::Hold(AVFrame* decoded) {
  av_frame_unref(frame_);
  av_frame_move_ref(frame_, decoded);
}

void SourceFrame::Release() { av_frame_unref(frame_); }

bool SourceFrame::Holding() const { return frame_ != nullptr && frame_->data[0] != nullptr; }

bool SourceFrame::Tight(const AVFrame* frame) {
  const int w = frame->width, h = frame->height;
  const size_t luma = static_cast<size_t>(w) * h;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (frame->linesize[0] != w || frame->data[1] != frame->data[0] + luma) return false;
  if (frame->format == AV_PIX_FMT_NV12) return frame->linesize[1] == 2 * cw;
  return frame->linesize[1] == cw && frame->linesize[2] == cw &&
         frame->data[2] == frame->data[1] + static_cast<size_t>(cw) * ch;
}

FrameDesc SourceFrame::Describe() {
  if (Holding() && Tight(frame_)) {
    return FrameDesc{frame_->width, frame_->height, picture.format, frame_->data[0], frame_->data[1]};
  }
  Settle();
  return FrameDesc{picture.width, picture.height, picture.format, picture.luma(), picture.chroma()};
}

void SourceFrame::Settle() {
  if (!Holding()) return;
  if (picture.width != frame_->width || picture.height != frame_->height ||
      picture.data.size() != Picture::Bytes(frame_->width, frame_->height, picture.format)) {
    const bool full = picture.fullRange;
    picture.Allocate(frame_->width, frame_->height, picture.format);
    picture.fullRange = full;
  }
  CopyFrameToPicture(frame_, &picture);
  av_frame_unref(frame_);
}
