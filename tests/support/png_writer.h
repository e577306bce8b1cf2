// Minimal PNG output for looking at test pictures (no dependencies:
// uncompressed deflate blocks).
#ifndef ORU_TESTS_SUPPORT_PNG_WRITER_H
#define ORU_TESTS_SUPPORT_PNG_WRITER_H

#include <cstdint>
#include <string>

// 8-bit gray or 24-bit RGB rows of width*channels bytes.
bool WritePng(const std::string& path, const uint8_t* pixels, int width, int height, int channels);

// A planar YUV 4:2:0 (nv12 = false) or NV12 frame, converted to RGB (BT.601, full range).
bool WriteYuvPng(const std::string& path, const uint8_t* frame, int width, int height, bool nv12);

// Directory for test pictures (created when missing), with a trailing slash.
std::string TestOutputDir();

#endif
