/*
 * Builds a PNG in memory and writes it to disk in one call. WriteYuvPng turns a 4:2:0 frame into
 * RGB rows and hands them to WritePng, which puts a filter byte before each row, wraps the rows in
 * a zlib stream and frames the parts with PutChunk.
 */
#include "support/png_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The table is filled on the first call. The value is inverted on entry and on exit, so passing an
// earlier result as crc continues it over more data.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// The length counts the data alone, while the CRC also covers the four type letters, so an empty
// chunk still has a CRC over its type.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutU32(out, Crc32(body.data(), body.size()));
}

} // namespace

bool WritePng(const std::string& path, const uint8_t* pixels, int width, int height, int channels) {
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return false;
  std::vector<uint8_t> raw;
  size_t rowBytes = static_cast<size_t>(width) * channels;
  raw.reserve((rowBytes + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back(0); // filter: none
    raw.insert(raw.end(), pixels + y * rowBytes, pixels + (y + 1) * rowBytes);
  }
  // zlib stream of stored blocks.
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  do {
    // A stored block has a 16-bit length, hence the limit. A 640 x 480 RGB picture has 1921 * 480
    // = 922080 raw bytes: 14 full blocks and a last one of 4590.
    size_t n = std::min<size_t>(65535, raw.size() - pos);
    bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  // Adler-32 runs over the raw rows, not the block headers, and is stored high byte first, unlike
  // the block lengths.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutU32(z, (b << 16) | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32(header, static_cast<uint32_t>(width));
  PutU32(header, static_cast<uint32_t>(height));
  header.push_back(8);
  header.push_back(channels == 3 ? 2 : 0);
  header.push_back(0);
  header.push_back(0);
  header.push_back(0);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", z);
  PutChunk(png, "IEND", {});

  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose comes first in the expression so that the file is closed even after a short write; a
  // failed final flush also returns false.
  return std::fclose(file) == 0 && ok;
}

bool WriteYuvPng(const std::string& path, const uint8_t* frame, int width, int height, bool nv12) {
  // Rounded up, so an odd width of 65 has 33 chroma columns and its last pixel still finds a
  // sample.
  int cw = (width + 1) / 2;
  int ch = (height + 1) / 2;
  const uint8_t* yPlane = frame;
  const uint8_t* cPlane = frame + static_cast<size_t>(width) * height;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Pixel (5, 3) of a 64-wide frame uses sample 1 * 32 + 2 = 34, which is bytes 68 and 69 in
      // NV12.
      int ci = (y / 2) * cw + x / 2;
      int u, v;
      if (nv12) {
        u = cPlane[2 * ci];
        v = cPlane[2 * ci + 1];
      } else {
        u = cPlane[ci];
        v = cPlane[static_cast<size_t>(cw) * ch + ci];
      }
      float l = yPlane[static_cast<size_t>(y) * width + x];
      float r = l + 1.402f * (v - 128);
      float g = l - 0.344136f * (u - 128) - 0.714136f * (v - 128);
      float bl = l + 1.772f * (u - 128);
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // Clamped before the cast, as converting an out-of-range float to a byte is undefined: luma
      // 255 with V 255 gives about 433.
      p[0] = static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0.0f, 255.0f));
      p[2] = static_cast<uint8_t>(std::clamp(bl, 0.0f, 255.0f));
    }
  }
  return WritePng(path, rgb.data(), width, height, 3);
}

std::string TestOutputDir() {
  std::string dir = ORU_TEST_OUTPUT_DIR;
  mkdir(dir.c_str(), 0755);
  return dir + "/";
}
