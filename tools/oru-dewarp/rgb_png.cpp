// PNG bytes of RGB rows from FFmpeg's PNG encoder, and a picture as RGB
// rows: for the overlay, which the tool draws in RGB. The dewarped frames
// go through the image2 muxer (video_writer.cpp).
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "ffmpeg_util.h"
#include "frame_writer.h"
#include "pixel_converter.h"

// Encodes one picture whose rows are packed without padding, 3 * width bytes each. On failure
// bytes keeps its old content and error says why.
bool EncodeRgbPng(const uint8_t* rgb, int width, int height, std::string* bytes, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) {
    *error = "this FFmpeg has no PNG encoder; write .y4m or a video file instead";
    return false;
  }
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // The three allocations are checked together; the free calls at the end accept null, so every
  // path after this point shares one cleanup.
  bool ok = encoder != nullptr && frame != nullptr && packet != nullptr;
  if (!ok) *error = "out of memory";
  if (ok) {
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    encoder->time_base = AVRational{1, 25};
    int code = avcodec_open2(encoder, codec, nullptr);
    ok = code >= 0;
    if (!ok) *error = "cannot start the PNG encoder: " + AvError(code);
  }
  if (ok) {
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_RGB24;
    // The frame only borrows the caller's rows: no buffer reference is set, so av_frame_free
    // leaves them alone.
    frame->data[0] = const_cast<uint8_t*>(rgb);
    frame->linesize[0] = 3 * width;
    int code = avcodec_send_frame(encoder, frame);
    // PNG codes each picture by itself, so the packet is fetched right after the single frame,
    // without a flush.
    if (code >= 0) code = avcodec_receive_packet(encoder, packet);
    ok = code >= 0;
    if (ok) {
      // Copied out here because av_packet_free below releases the packet's data.
      bytes->assign(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
    } else {
      *error = "the PNG encoder failed: " + AvError(code);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  return ok;
}

bool PictureToRgb(const Picture& picture, std::vector<uint8_t>* rgb, std::string* error) {
  // The cast makes the whole product size_t arithmetic; 1920x1080 gives 6,220,800 bytes.
  rgb->assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
  AVFrame* yuv = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  bool ok = yuv != nullptr && out != nullptr;
  if (!ok) *error = "out of memory";
  if (ok) {
    PointFrameAtPicture(picture, yuv);
    out->width = picture.width;
    out->height = picture.height;
    out->format = AV_PIX_FMT_RGB24;
    // Full range, so that black and white land on 0 and 255.
    out->color_range = AVCOL_RANGE_JPEG;
    // The conversion writes straight into the vector, which must not be resized until it is done.
    // The stride matches the packed rows EncodeRgbPng takes.
    out->data[0] = rgb->data();
    out->linesize[0] = 3 * picture.width;
    PixelConverter converter;
    ok = converter.Convert(yuv, out, error);
  }
  av_frame_free(&out);
  av_frame_free(&yuv);
  return ok;
}
