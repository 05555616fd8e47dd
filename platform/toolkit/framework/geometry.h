// Geometry of the widget framework, in logical pixels (96-DPI units).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace toolkit {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Offset {
  double x = 0;
  double y = 0;
  friend bool operator==(const Offset&, const Offset&) = default;
};

// Origin plus extent, with right and bottom derived: {10,20,30,40} spans x from 10 to 40 and y
// from 20 to 60, and the point (40, 30) is outside it.
struct Rect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;

  double right() const { return left + width; }
  double bottom() const { return top + height; }
  double centerX() const { return left + width / 2; }
  double centerY() const { return top + height / 2; }
  // Half-open, so a point on the shared edge of two neighbours hits one of them.
  bool Contains(double x, double y) const {
    return x >= left && x < right() && y >= top && y < bottom();
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  static constexpr EdgeInsets All(double v) { return {v, v, v, v}; }
  static constexpr EdgeInsets Symmetric(double horizontal, double vertical) {
    return {horizontal, vertical, horizontal, vertical};
  }
  double horizontal() const { return left + right; }
  double vertical() const { return top + bottom; }
};

// The range of sizes a parent allows a child. max* may be kInfinity.
struct BoxConstraints {
  double minWidth = 0;
  // The defaults allow any size from zero to unbounded.
  double maxWidth = kInfinity;
  double minHeight = 0;
  double maxHeight = kInfinity;

  static BoxConstraints Tight(Size s) { return {s.width, s.width, s.height, s.height}; }
  static BoxConstraints Loose(Size s) { return {0, s.width, 0, s.height}; }

  bool HasBoundedWidth() const { return maxWidth < kInfinity; }
  bool HasBoundedHeight() const { return maxHeight < kInfinity; }
  // Uses >= on both axes, so constraints whose minimum exceeds the maximum also count as tight.
  bool IsTight() const { return minWidth >= maxWidth && minHeight >= maxHeight; }

  BoxConstraints Loosen() const { return {0, maxWidth, 0, maxHeight}; }

  // These constraints, kept within `outer` (the parent's word wins).
  BoxConstraints Enforce(const BoxConstraints& outer) const {
    // Each bound is clamped into the outer range: a width range of 0 to 500 inside 100 to 300
    // becomes 100 to 300. std::clamp expects outer.minWidth <= outer.maxWidth.
    return {std::clamp(minWidth, outer.minWidth, outer.maxWidth),
            std::clamp(maxWidth, outer.minWidth, outer.maxWidth),
            std::clamp(minHeight, outer.minHeight, outer.maxHeight),
            std::clamp(maxHeight, outer.minHeight, outer.maxHeight)};
  }

  BoxConstraints Deflate(const EdgeInsets& e) const {
    double h = e.horizontal();
    double v = e.vertical();
    double minW = std::max(0.0, minWidth - h);
    double minH = std::max(0.0, minHeight - v);
    // With insets of 10 on each side, a maximum width of 100 becomes 80. The minimum never drops
    // below 0 and the maximum never below the new minimum, and an infinite maximum stays infinite.
    return {minW, std::max(minW, maxWidth - h), minH, std::max(minH, maxHeight - v)};
  }

  Size Constrain(Size s) const {
    return {std::clamp(s.width, minWidth, maxWidth), std::clamp(s.height, minHeight, maxHeight)};
  }
  // The largest allowed size; an unbounded side falls back to its minimum.
  Size Biggest() const {
    // An unbounded width with minimum 50 gives a width of 50, so the result is always finite as
    // long as the minimums are.
    return {HasBoundedWidth() ? maxWidth : minWidth, HasBoundedHeight() ? maxHeight : minHeight};
  }
  Size Smallest() const { return {minWidth, minHeight}; }
};

// An sRGB colour with alpha, 0xAARRGGBB.
struct Color {
  // Opaque black unless set otherwise.
  uint32_t argb = 0xFF000000;

  static constexpr Color FromRgb(uint8_t r, uint8_t g, uint8_t b) {
    // The alpha byte is always 0xFF, so colours built this way are opaque.
    return {0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b};
  }
  constexpr uint8_t alpha() const { return argb >> 24; }
  constexpr uint8_t red() const { return (argb >> 16) & 0xFF; }
  constexpr uint8_t green() const { return (argb >> 8) & 0xFF; }
  constexpr uint8_t blue() const { return argb & 0xFF; }
  constexpr Color WithAlpha(uint8_t a) const {
    // Keeps the RGB bytes and replaces only the alpha byte.
    return {(argb & 0x00FFFFFFu) | (uint32_t{a} << 24)};
  }
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace toolkit
