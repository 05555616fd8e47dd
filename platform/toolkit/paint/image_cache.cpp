#include "platform/toolkit/paint/image_cache.h"

#include <cairo.h>

#include <iostream>

namespace toolkit::paint {
namespace {

// Sizes a screen shows an image at are few; a caller that keeps asking for
// new ones starts the scaled set over.
constexpr size_t kMaxScaled = 32;

void Destroy(std::map<std::string, cairo_surface_t*>& surfaces) {
  for (auto& [key, surface] : surfaces) {
    if (surface) cairo_surface_destroy(surface);
  }
  surfaces.clear();
}

}  // namespace

ImageCache::~ImageCache() {
  Clear();
}

void ImageCache::Clear() {
  Destroy(scaled_);
  Destroy(decoded_);
}

cairo_surface_t* ImageCache::Decoded(const std::string& path) {
  auto found = decoded_.find(path);
  if (found != decoded_.end()) return found->second;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(surface) <= 0 ||
      cairo_image_surface_get_height(surface) <= 0) {
    std::cerr << "Painter: cannot read the image " << path << ": "
              << (status == CAIRO_STATUS_FILE_NOT_FOUND ? "file not found"
                                                        : cairo_status_to_string(status))
              << std::endl;
    cairo_surface_destroy(surface);
    surface = nullptr;
  }
  decoded_.emplace(path, surface);
  return surface;
}

cairo_surface_t* ImageCache::Get(const std::string& path, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  cairo_surface_t* source = Decoded(path);
  if (!source) return nullptr;
  std::string key = path + '\n' + std::to_string(width) + 'x' + std::to_string(height);
  auto found = scaled_.find(key);
  if (found != scaled_.end()) return found->second;

  if (scaled_.size() >= kMaxScaled) Destroy(scaled_);
  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(scaled);
  cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(source),
              static_cast<double>(height) / cairo_image_surface_get_height(source));
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // GOOD averages over the source when shrinking; PAD keeps the edges from
  // fading into transparency.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(scaled);
  scaled_.emplace(std::move(key), scaled);
  return scaled;
}

}  // namespace toolkit::paint
