/*
 * Geometry and decisions that both painters share. Snap puts rectangle edges on physical pixels,
 * and Cover widens a rectangle to the pixels it touches, plus a margin. Damage compares two lists
 * operation by operation, at the same index, and unions the old and new covered areas of those
 * that differ. Paint uses that result to choose a partial or a full repaint, and CoversOpaquely to
 * decide whether to skip clearing.
 */
#include "platform/toolkit/paint/painter_shared.h"

#include <algorithm>
#include <cmath>

namespace toolkit::paint {

Snapped Snap(const Rect& rect, double scale) {
  // Each edge is rounded, not the width, so neighbouring rectangles share edges. Left 0.5 and
  // width 1 at 1.5x become 1 and 2: one pixel wide.
  return {std::round(rect.left * scale), std::round(rect.top * scale),
          std::round(rect.right() * scale), std::round(rect.bottom() * scale)};
}

PixelRect Cover(const Rect& rect, double scale, int width, int height) {
  // Edges go outward by floor and ceil and then one pixel further, within the image; left 10.2 and
  // right 20.6 at 1x give x 9 and width 13.
  int x0 = std::max(0, static_cast<int>(std::floor(rect.left * scale)) - 1);
  int y0 = std::max(0, static_cast<int>(std::floor(rect.top * scale)) - 1);
  int x1 = std::min(width, static_cast<int>(std::ceil(rect.right() * scale)) + 1);
  int y1 = std::min(height, static_cast<int>(std::ceil(rect.bottom() * scale)) + 1);
  // A rectangle wholly outside the image gives a width or height of 0.
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
  // An empty operand is ignored; the result is the bounding box, which may take in pixels that lie
  // in neither rectangle.
  if (a.empty()) return b;
  if (b.empty()) return a;
  int x0 = std::min(a.x, b.x);
  int y0 = std::min(a.y, b.y);
  int x1 = std::max(a.x + a.width, b.x + b.width);
  int y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Intersects(const PixelRect& a, const PixelRect& b) {
  // The ranges are half-open, so rectangles that only touch at an edge do not intersect.
  return !a.empty() && !b.empty() && a.x < b.x + b.width && b.x < a.x + a.width &&
         a.y < b.y + b.height && b.y < a.y + a.height;
}

namespace {

bool IsClip(const Operation& operation) {
  return std::holds_alternative<PushClip>(operation) || std::holds_alternative<PopClip>(operation);
}

}  // namespace

std::optional<PixelRect> Damage(const DisplayList& before, const DisplayList& after, double scale,
                                int width, int height) {
  if (before.operations.size() != after.operations.size()) return std::nullopt;
  PixelRect damage;
  for (size_t i = 0; i < after.operations.size(); ++i) {
    const Operation& old = before.operations[i];
    const Operation& now = after.operations[i];
    // A different kind of operation at the same index is a structural change.
    if (old.index() != now.index()) return std::nullopt;
    if (old == now) continue;
    // Any change to a clip changes what everything after it may draw, so the whole image is
    // repainted.
    if (IsClip(now)) return std::nullopt;
    // The old area is included so that what the operation used to draw is erased.
    damage = Union(damage, Cover(*Bounds(old), scale, width, height));
    damage = Union(damage, Cover(*Bounds(now), scale, width, height));
  }
  return damage;
}

bool CoversOpaquely(const DisplayList& list, const PixelRect& area, double scale) {
  if (list.operations.empty()) return false;
  const auto* fill = std::get_if<FillRect>(&list.operations.front());
  // Only the list's first operation is checked, and it must be a FillRect with alpha 0xFF.
  if (!fill || (fill->color >> 24) != 0xFF) return false;
  Snapped box = Snap(fill->rect, scale);
  return box.x0 <= area.x && box.y0 <= area.y && box.x1 >= area.x + area.width &&
         box.y1 >= area.y + area.height;
}

std::string IconLigature(const std::string& name) {
  static constexpr std::string_view kOutlined = "_outlined";
  // The suffix is removed only when a name precedes it, so "_outlined" on its own stays unchanged.
  if (name.size() > kOutlined.size() && name.ends_with(kOutlined)) {
    return name.substr(0, name.size() - kOutlined.size());
  }
  return name;
}

}  // namespace toolkit::paint
