/*
 * Decodes each submitted display list and paints it with a Painter at the frame's physical size.
 * image() exposes the painter's pixels together with the device pixel ratio of the last accepted
 * frame, which is what the tooltip window crops from.
 */
#include "platform/toolkit/view_painting.h"

#include <cmath>
#include <iostream>

#include "platform/toolkit/paint/display_list.h"

namespace toolkit::internal {

ViewPainting::ViewPainting(std::string assetsFolder)
    : painter_(paint::PainterOptions{std::move(assetsFolder)}) {}

paint::PixelRect ViewPainting::Submit(const uint8_t* data, size_t size, const FrameInfo& frame) {
  paint::DecodeResult decoded = paint::Decode(data, size);
  if (!decoded.list) {
    ++refused_;
    std::cerr << "Toolkit engine: display list refused: " << decoded.error << std::endl;
    return {};
  }
  // Recorded only for accepted lists, so a refused list leaves both the pixels and their ratio
  // unchanged.
  ratio_ = frame.devicePixelRatio;
  // Sizes are rounded to the nearest pixel, so a width of 1279.5 paints 1280 pixels wide.
  return painter_.Paint(*decoded.list, static_cast<int>(std::lround(frame.physicalWidth)),
                        static_cast<int>(std::lround(frame.physicalHeight)),
                        frame.devicePixelRatio);
}

ViewImage ViewPainting::image() const {
  ViewImage image;
  image.pixels = painter_.pixels();
  // Before the first paint, the image has zero size and the default ratio of 1.
  if (!image.pixels) return image;
  image.width = painter_.width();
  image.height = painter_.height();
  image.stride = painter_.stride();
  image.devicePixelRatio = ratio_;
  return image;
}

}  // namespace toolkit::internal
