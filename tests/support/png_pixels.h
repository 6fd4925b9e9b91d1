#pragma once
// PNG files as pixels for the picture tests (libpng's simple API): read as
// 32-bit ARGB words in native order (the painter's `pixels()` layout, top
// row first), compared with the goldens' tolerance, and small RGBA pictures
// written to PNG bytes.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ostrel::testing {

struct PngPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // premultiplied; opaque pictures are the same either way
  std::uint32_t at(int x, int y) const { return argb[size_t(y) * width + x]; }  // from the upper left
};

// Empty (0 x 0) when the file does not read.
inline PngPixels ReadPng(const std::string& path) {
  PngPixels out;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  img.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
  std::vector<std::uint32_t> px(size_t(img.width) * img.height);
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return out;
  for (std::uint32_t& v : px) {
    const std::uint32_t a = v >> 24;
    std::uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    if (a != 255) r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
    v = a << 24 | r << 16 | g << 8 | b;
  }
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.argb = std::move(px);
  return out;
}

// A painter's picture (premultiplied ARGB words, `stride` bytes a row).
inline PngPixels FromArgb(const unsigned char* pixels, int w, int h, int stride) {
  PngPixels out;
  out.width = w;
  out.height = h;
  out.argb.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y) std::memcpy(&out.argb[size_t(y) * w], pixels + size_t(y) * stride, size_t(w) * 4);
  return out;
}

struct PictureDiff {
  bool sameSize = false;
  int over = 0;   // pixels with a channel beyond the tolerance
  int worst = 0;  // the largest difference of a channel
  // The goldens' rule: llvmpipe is near exact, so two levels a channel, at
  // most 0.1% of the pixels beyond that (glyph edges on another driver
  // build) and none beyond 32.
  bool Acceptable(int pixels) const { return sameSize && over <= pixels / 1000 && worst <= 32; }
};

inline PictureDiff Compare(const PngPixels& got, const PngPixels& want, int tolerance = 2) {
  PictureDiff d;
  d.sameSize = got.width == want.width && got.height == want.height && got.width > 0;
  if (!d.sameSize) return d;
  for (size_t i = 0; i < got.argb.size(); ++i) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
      most = std::max(most, std::abs(int((got.argb[i] >> shift) & 0xFF) - int((want.argb[i] >> shift) & 0xFF)));
    d.worst = std::max(d.worst, most);
    d.over += most > tolerance;
  }
  return d;
}

// A w x h picture of straight RGBA bytes (top row first) as PNG bytes.
inline std::string EncodePng(int w, int h, const std::vector<unsigned char>& rgba) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Fills a rectangle (from the upper left) of a w-wide RGBA picture.
inline void FillRect(std::vector<unsigned char>& rgba, int w, int x, int y, int rw, int rh, std::uint32_t rgb) {
  for (int j = y; j < y + rh; ++j)
    for (int i = x; i < x + rw; ++i) {
      unsigned char* p = &rgba[(size_t(j) * w + i) * 4];
      p[0] = static_cast<unsigned char>(rgb >> 16);
      p[1] = static_cast<unsigned char>(rgb >> 8);
      p[2] = static_cast<unsigned char>(rgb);
      p[3] = 255;
    }
}

}  // namespace ostrel::testing
