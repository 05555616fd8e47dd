// The image cache on Windows: decoded by WIC (png_windows.cpp), scaled here.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>

#include "platform/toolkit/paint/image_cache.h"

namespace toolkit::paint {
namespace {

// Sizes a screen shows an image at are few; a caller that keeps asking for
// new ones starts the scaled set over.
constexpr size_t kMaxScaled = 32;

// For each destination pixel along one axis, the source pixels it takes and
// their weights. Shrinking averages the source pixels under the destination
// pixel (each weighted by how much of it is covered); enlarging interpolates
// linearly between the two nearest, the edge pixels repeating outwards.
struct Tap {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Tap> Taps(int from, int to) {
  std::vector<Tap> taps(static_cast<size_t>(to));
  const double ratio = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    Tap& tap = taps[static_cast<size_t>(i)];
    if (ratio >= 1) {
      const double start = i * ratio, end = (i + 1) * ratio;
      tap.first = static_cast<int>(std::floor(start));
      for (int s = tap.first; s < end && s < from; ++s) {
        double covered = std::min<double>(s + 1, end) - std::max<double>(s, start);
        tap.weights.push_back(static_cast<float>(covered / ratio));
      }
    } else {
      const double centre = (i + 0.5) * ratio - 0.5;
      const int left = static_cast<int>(std::floor(centre));
      const float t = static_cast<float>(centre - left);
      tap.first = std::clamp(left, 0, from - 1);
      const int right = std::clamp(left + 1, 0, from - 1);
      if (right == tap.first) {
        tap.weights = {1.0f};
      } else {
        tap.weights = {1 - t, t};
      }
    }
  }
  return taps;
}

// Separable resampling of premultiplied pixels, one axis then the other.
Bitmap Scale(const Bitmap& source, int width, int height) {
  const std::vector<Tap> across = Taps(source.width, width);
  const std::vector<Tap> down = Taps(source.height, height);
  std::vector<float> rows(static_cast<size_t>(width) * source.height * 4);
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Tap& tap = across[static_cast<size_t>(x)];
      float* out = &rows[(static_cast<size_t>(y) * width + x) * 4];
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        uint32_t p = source.pixels[static_cast<size_t>(y) * source.width + tap.first + k];
        for (int c = 0; c < 4; ++c) out[c] += tap.weights[k] * static_cast<float>((p >> (8 * c)) & 0xFF);
      }
    }
  }
  Bitmap result;
  result.width = width;
  result.height = height;
  result.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const Tap& tap = down[static_cast<size_t>(y)];
    for (int x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const float* in = &rows[((tap.first + k) * width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += tap.weights[k] * in[c];
      }
      uint32_t pixel = 0;
      const long alpha = std::clamp(std::lround(sum[3]), 0L, 255L);
      for (int c = 0; c < 4; ++c) {
        // Premultiplied: no colour channel above alpha.
        long value = std::clamp(std::lround(sum[c]), 0L, c == 3 ? 255L : alpha);
        pixel |= static_cast<uint32_t>(value) << (8 * c);
      }
      result.pixels[static_cast<size_t>(y) * width + x] = pixel;
    }
  }
  return result;
}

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
  return &impl_->scaled.emplace(std::move(key), Scale(*source, width, height)).first->second;
}

}  // namespace toolkit::paint
