// The cache of decoded and scaled images; decoding and scaling are the
// platform's (image_cache_cairo.cpp, image_cache_windows.cpp).
#include "platform/toolkit/paint/image_cache.h"

#include <iostream>
#include <map>
#include <optional>

namespace toolkit::paint {
namespace {

// Sizes a screen shows an image at are few; a caller that keeps asking for
// new ones starts the scaled set over.
constexpr size_t kMaxScaled = 32;

}  // namespace

struct ImageCache::Impl {
  std::map<std::string, std::optional<Bitmap>> decoded;  // empty: unreadable
  std::map<std::string, Bitmap> scaled;                  // by path and size

  const Bitmap* Decoded(const std::string& path) {
    auto found = decoded.find(path);
    if (found == decoded.end()) {
      Bitmap bitmap;
      std::string error;
      std::optional<Bitmap> result;
      if (ReadPng(path, &bitmap, &error)) {
        result = std::move(bitmap);
      } else {
        std::cerr << "Painter: cannot read the image " << path << ": " << error << std::endl;
      }
      found = decoded.emplace(path, std::move(result)).first;
    }
    return found->second ? &*found->second : nullptr;
  }
};

ImageCache::ImageCache() : impl_(std::make_unique<Impl>()) {}
ImageCache::~ImageCache() = default;

void ImageCache::Clear() {
  impl_->scaled.clear();
  impl_->decoded.clear();
}

const Bitmap* ImageCache::Get(const std::string& path, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  const Bitmap* source = impl_->Decoded(path);
  if (!source) return nullptr;
  std::string key = path + '\n' + std::to_string(width) + 'x' + std::to_string(height);
  auto found = impl_->scaled.find(key);
  if (found != impl_->scaled.end()) return &found->second;
  if (impl_->scaled.size() >= kMaxScaled) impl_->scaled.clear();
  return &impl_->scaled.emplace(std::move(key), ScaleBitmap(*source, width, height)).first->second;
}

}  // namespace toolkit::paint
