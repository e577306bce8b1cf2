// Small helpers shared by the FFmpeg input and outputs.
#ifndef ORU_DEWARP_FFMPEG_UTIL_H
#define ORU_DEWARP_FFMPEG_UTIL_H

#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "picture.h"

// FFmpeg's text for an error code.
std::string AvError(int code);

// Silences FFmpeg's own messages (the tool reports failures itself) unless verbose.
void QuietFFmpegLogs(bool verbose);

// The FFmpeg pixel format of a picture.
AVPixelFormat PixelFormatOf(const Picture& picture);

// The full-range "J" formats as their ordinary twins; full reports the range.
AVPixelFormat WithoutRangeAlias(AVPixelFormat format, bool* full);

// Copies a YUV420P or NV12 frame of the same size into a picture (no
// conversion), dropping the row padding.
void CopyFrameToPicture(const AVFrame* frame, Picture* picture);

// Points an AVFrame's planes at a picture's bytes (no copy).
void PointFrameAtPicture(const Picture& picture, AVFrame* frame);

#endif
