// Scaling for the image cache on Windows (decoding is WIC's, png_windows.cpp).
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/toolkit/paint/image_cache.h"

namespace toolkit::paint {
namespace {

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
}  // namespace

Bitmap ScaleBitmap(const Bitmap& source, int width, int height) {
  const std::vector<Tap> across = Taps(source.width, width);
  const std::vector<Tap> down = Taps(source.height, height);
  std::vector<float> rows(static_cast<size_t>(width) * source.height * 4);
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Tap& tap = across[static_cast<size_t>(x)];
      float* out = &rows[(static_cast<size_t>(y) * width + x) * 4];
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        uint32_t p = source.pixels[static_cast<size_t>(y) * source.width + tap.first + k];
        for (int c = 0; c < 4; ++c)
          out[c] += tap.weights[k] * static_cast<float>((p >> (8 * c)) & 0xFF);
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

}  // namespace toolkit::paint
