// Decoded and scaled images for the painter. Each file is decoded once; a
// file that is missing or not a PNG is reported once and then stays absent.
#pragma once

#include <map>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace toolkit::paint {

class ImageCache {
 public:
  ImageCache() = default;
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The image at `path` scaled to exactly width x height pixels, or null when
  // it cannot be read. Owned by the cache; valid until the next call.
  cairo_surface_t* Get(const std::string& path, int width, int height);

  void Clear();

 private:
  cairo_surface_t* Decoded(const std::string& path);

  std::map<std::string, cairo_surface_t*> decoded_;  // null: unreadable
  std::map<std::string, cairo_surface_t*> scaled_;   // by path and size
};

}  // namespace toolkit::paint
