// Inside the embedding library: the view's pixels. Every display list the UI
// library submits is decoded (a malformed one is refused with one line on
// standard error and the image stays as it was) and painted at the frame's
// physical size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/toolkit/paint/painter.h"
#include "platform/toolkit/ui_library_abi.h"

namespace toolkit::internal {

// The view's last painted image: 32-bit pixels, 0xAARRGGBB as integers,
// premultiplied, rows top-down, `stride` pixels apart. `pixels` is null
// until a frame has been painted.
struct ViewImage {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  double devicePixelRatio = 1.0;  // of the frame it was painted for
};

class ViewPainting {
 public:
  explicit ViewPainting(std::string assetsFolder);

  // Decodes and paints one submitted list for `frame`. Returns the area of
  // the image that changed (empty when nothing did or the list was refused).
  paint::PixelRect Submit(const uint8_t* data, size_t size, const FrameInfo& frame);

  ViewImage image() const;
  uint64_t refusedLists() const { return refused_; }
  void ReloadFonts() { painter_.ReloadFonts(); }

 private:
  paint::Painter painter_;
  double ratio_ = 1.0;
  uint64_t refused_ = 0;
};

}  // namespace toolkit::internal
