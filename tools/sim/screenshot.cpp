/*
 * Writes the toolkit view's last painted pixels to a PNG file. When a browser area with real size
 * is given, it first paints over that area a grey box with a thin edge and two centred lines:
 * "Browser" and the page address, or "(no page)". BrowserOverlay builds that box as a display list
 * in logical pixels, and WriteScreenshot paints it onto the image at the view's device pixel
 * ratio. When no frame has been painted yet, or the file cannot be written, WriteScreenshot
 * returns false and sets the error text.
 */
#include "tools/sim/screenshot.h"

#include <algorithm>

#include "platform/toolkit/paint/display_list.h"
#include "platform/toolkit/paint/painter.h"
#include "platform/toolkit/paint/text_measure.h"
#include "platform/toolkit/toolkit_control.h"

namespace sim {
namespace {

using namespace toolkit::paint;

constexpr Argb kBoxFill = 0xFFE3E9EC;
constexpr Argb kBoxEdge = 0xFF9AA5A8;
constexpr Argb kLabel = 0xFF3F4948;

// The browser's box in logical pixels, with its label centred in it.
DisplayList BrowserOverlay(const BrowserArea& browser, double ratio) {
  // The bounds are in physical pixels, so dividing by the ratio gives logical ones; at ratio 1.5 a
  // left edge of 300 becomes 200. PaintOver is given the same ratio.
  const Rect box{static_cast<float>(browser.bounds.left / ratio),
                 static_cast<float>(browser.bounds.top / ratio),
                 static_cast<float>((browser.bounds.right - browser.bounds.left) / ratio),
                 static_cast<float>((browser.bounds.bottom - browser.bounds.top) / ratio)};
  DisplayList list;
  auto& ops = list.operations;
  // The clip keeps a long address from drawing outside the box. PopClip at the end closes it.
  ops.push_back(PushClip{box});
  ops.push_back(FillRect{box, kBoxFill});
  ops.push_back(FillRect{{box.left, box.top, box.width, 1}, kBoxEdge});
  ops.push_back(FillRect{{box.left, box.bottom() - 1, box.width, 1}, kBoxEdge});
  ops.push_back(FillRect{{box.left, box.top, 1, box.height}, kBoxEdge});
  ops.push_back(FillRect{{box.right() - 1, box.top, 1, box.height}, kBoxEdge});
  const std::string lines[] = {"Browser", browser.url.empty() ? "(no page)" : browser.url};
  const float sizes[] = {13, 16};
  const uint16_t weights[] = {500, 400};
  // The first baseline sits 4 above the middle, and the second line goes 24 below it.
  float baseline = box.top + box.height / 2 - 4;
  for (int i = 0; i < 2; ++i) {
    toolkit::TextRunStyle style;
    style.fontSize = sizes[i];
    style.fontWeight = weights[i];
    auto metrics = TextMeasurer::Shared().Measure(lines[i], style);
    float width = static_cast<float>(metrics.width);
    // A line is centred, but when it is wider than the box it starts 8 in from the left edge and
    // the clip cuts off the rest.
    float x = std::max(box.left + 8, box.left + (box.width - width) / 2);
    ops.push_back(
        TextRun{x, baseline, width, sizes[i], weights[i], kLabel, style.family, lines[i]});
    baseline += 24;
  }
  ops.push_back(PopClip{});
  return list;
}

}  // namespace

bool WriteScreenshot(const std::string& path, const std::optional<BrowserArea>& browser,
                     std::string* error) {
  auto image = toolkit::control::ViewPixels();
  if (!image) {
    *error = "the view has not been painted yet";
    return false;
  }
  Painter painter(PainterOptions{});
  painter.SetImage(image->argb.data(), image->width, image->height, image->width);
  // Empty or inverted bounds skip the overlay, and the view's pixels are written as they are.
  if (browser && browser->bounds.right > browser->bounds.left &&
      browser->bounds.bottom > browser->bounds.top) {
    painter.PaintOver(BrowserOverlay(*browser, image->devicePixelRatio), image->devicePixelRatio);
  }
  if (!painter.WritePng(path)) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace sim
