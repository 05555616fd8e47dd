// Decoding and scaling with cairo; the cache around them is image_cache.cpp.
#include "platform/toolkit/paint/image_cache.h"

#include <cairo.h>

namespace toolkit::paint {
namespace {

// Copies a cairo image surface into a Bitmap with no row padding. Cairo's stride is in bytes and
// may exceed width * 4, so each row copies only `width` pixels and skips the rest.
Bitmap FromSurface(cairo_surface_t* surface) {
  // Flushing makes cairo's pending drawing reach memory before the pixels are read.
  cairo_surface_flush(surface);
  Bitmap bitmap;
  bitmap.width = cairo_image_surface_get_width(surface);
  bitmap.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface) / 4;
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
  bitmap.pixels.reserve(static_cast<size_t>(bitmap.width) * bitmap.height);
  for (int y = 0; y < bitmap.height; ++y) {
    const uint32_t* row = data + static_cast<size_t>(y) * stride;
    bitmap.pixels.insert(bitmap.pixels.end(), row, row + bitmap.width);
  }
  return bitmap;
}

// A cairo surface over a bitmap's pixels (which it does not own).
cairo_surface_t* SurfaceOver(const Bitmap& bitmap) {
  // The stride is width * 4 bytes because Bitmap rows have no padding. The surface must be
  // destroyed before the bitmap's pixels change or go away.
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.pixels.data())),
      CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height, bitmap.width * 4);
}

}  // namespace

bool ReadPng(const std::string& path, Bitmap* out, std::string* error) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  cairo_status_t status = cairo_surface_status(surface);
  // A zero-sized image counts as a failure, so every decoded Bitmap has width and height above 0.
  // ScaleBitmap divides by both.
  bool ok = status == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(surface) > 0 &&
            cairo_image_surface_get_height(surface) > 0;
  if (ok) {
    *out = FromSurface(surface);
  } else if (error) {
    *error =
        status == CAIRO_STATUS_FILE_NOT_FOUND ? "file not found" : cairo_status_to_string(status);
  }
  // The surface is destroyed on both paths; on success FromSurface has already copied its pixels.
  cairo_surface_destroy(surface);
  return ok;
}

Bitmap ScaleBitmap(const Bitmap& source, int width, int height) {
  cairo_surface_t* sourceSurface = SurfaceOver(source);
  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(scaled);
  // The factors map source coordinates onto the destination; for example, 200x100 scaled to 50x50
  // gives 0.25 across and 0.5 down.
  cairo_scale(cr, static_cast<double>(width) / source.width,
              static_cast<double>(height) / source.height);
  cairo_set_source_surface(cr, sourceSurface, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // GOOD averages over the source when shrinking; PAD keeps the edges from
  // fading into transparency.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  // The context and the source surface go before the result is copied out; nothing draws to
  // `scaled` after this point.
  cairo_destroy(cr);
  cairo_surface_destroy(sourceSurface);
  Bitmap result = FromSurface(scaled);
  cairo_surface_destroy(scaled);
  return result;
}

}  // namespace toolkit::paint
