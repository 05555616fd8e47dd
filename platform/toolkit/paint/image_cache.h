// Decoded and scaled images for the painter. Each file is decoded once; a
// file that is missing or not a PNG is reported once and then stays absent.
// Decoding and scaling are the platform's (cairo on Linux,
// image_cache_cairo.cpp; WIC on Windows, png_windows.cpp and
// image_cache_windows.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace toolkit::paint {

// Pixels as the painter keeps them: 0xAARRGGBB premultiplied, rows top-down,
// no padding.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Reads a PNG file. False, with why in `error`, when it cannot.
bool ReadPng(const std::string& path, Bitmap* out, std::string* error);

// `source` scaled to exactly width x height pixels (both above 0).
Bitmap ScaleBitmap(const Bitmap& source, int width, int height);

class ImageCache {
 public:
  ImageCache();
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The image at `path` scaled to exactly width x height pixels, or null when
  // it cannot be read. Owned by the cache; valid until the next call.
  const Bitmap* Get(const std::string& path, int width, int height);

  void Clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolkit::paint
