// What both painters (cairo on Linux, painter.cpp; Windows,
// painter_windows.cpp) decide the same way: where logical rectangles land
// on physical pixels, what a new list damages, and the icon font's names.
#pragma once

#include <optional>
#include <string>

#include "platform/toolkit/paint/display_list.h"
#include "platform/toolkit/paint/painter.h"

namespace toolkit::paint {

// A logical rectangle in physical pixels with its edges on pixel boundaries.
struct Snapped {
  double x0, y0, x1, y1;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

Snapped Snap(const Rect& rect, double scale);

// The physical pixels a logical rectangle touches, with one pixel more on
// each side for anti-aliasing, within the image.
PixelRect Cover(const Rect& rect, double scale, int width, int height);

PixelRect Union(const PixelRect& a, const PixelRect& b);
bool Intersects(const PixelRect& a, const PixelRect& b);

// What changed between two lists, in physical pixels: the areas of the
// drawing operations that differ, before and after. None when the lists
// differ in structure (length, kinds, clips), which calls for a full paint.
std::optional<PixelRect> Damage(const DisplayList& before, const DisplayList& after, double scale,
                                int width, int height);

// Whether the list starts with an opaque fill of all of `area`, so that
// clearing the area first would be wasted work (a full frame's largest cost).
bool CoversOpaquely(const DisplayList& list, const PixelRect& area, double scale);

// The icon font's names are those of the filled set; an outlined variant
// it lacks falls back to the filled glyph of the same name.
std::string IconLigature(const std::string& name);

}  // namespace toolkit::paint
