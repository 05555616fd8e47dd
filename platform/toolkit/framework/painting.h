// Painting: each frame the laid-out tree is described as a display list
// (platform/toolkit/paint/display_list.h) that the engine rasterises.
//
// Every element is painted inside its parent's bounds: when a child or an
// element's own content would reach outside, a clip is pushed around it, so
// nothing shows outside its parent. Hit-testing follows the same rule
// (IsPointShown), and elements set offstage by their parent's layout are
// neither painted, hit nor described.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/toolkit/framework/geometry.h"
#include "platform/toolkit/framework/text_layout.h"
#include "platform/toolkit/paint/display_list.h"

namespace toolkit {

class Element;

// The display list of one frame, being written.
class PaintContext {
 public:
  explicit PaintContext(int64_t frameTimeMicroseconds) : frameTime_(frameTimeMicroseconds) {}

  // The engine clock at this frame, for animations.
  int64_t frameTime() const { return frameTime_; }
  // Something painted in this frame moves: another frame should follow soon.
  void RequestAnimationFrame() { animating_ = true; }
  bool animating() const { return animating_; }

  void PushClip(const Rect& rect);
  void PopClip();
  void FillRect(const Rect& rect, Color color);
  void FillRoundedRect(const Rect& rect, double radius, Color color);
  // One laid-out line whose box starts at (x, top).
  void TextLine(double x, double top, double width, std::string_view text, const TextStyle& style,
                double ascent, Color color);
  void Icon(const Rect& rect, double size, std::string_view name, Color color);
  void Image(const Rect& rect, std::string_view assetPath);
  void Spinner(double centerX, double centerY, double radius, double strokeWidth, double startAngle,
               double sweep, Color color);

  std::vector<uint8_t> Take() { return encoder_.Take(); }

 private:
  paint::DisplayListEncoder encoder_;
  int64_t frameTime_;
  bool animating_ = false;
};

paint::Rect ToPaintRect(const Rect& rect);
Rect Intersect(const Rect& a, const Rect& b);
bool IsEmpty(const Rect& rect);
// Whether `inner` lies within `outer` (allowing for rounding).
bool Encloses(const Rect& outer, const Rect& inner);

// Paints `root` and everything below it that shows.
void PaintTree(Element& root, PaintContext& context);

// The part of `element` that shows on screen: its rectangle cut by every
// ancestor's. Empty when it or an ancestor is offstage.
Rect ShownRect(const Element& element);

}  // namespace toolkit
