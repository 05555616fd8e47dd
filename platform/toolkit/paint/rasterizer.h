// A small anti-aliasing rasteriser for the Windows painter: paths of straight
// segments (curves are flattened as they are added) filled with exact area
// coverage, then blended into 0xAARRGGBB premultiplied pixels.
//
// Coverage is the signed area each edge sweeps through a pixel, summed along
// the row, so an edge's contribution is exact to the float, with no
// sampling grid; overlapping figures of the same direction (a glyph's
// contours, a stroke's caps over its arc) saturate at full coverage.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolkit/paint/painter.h"

namespace toolkit::paint {

struct PathPoint {
  float x = 0;
  float y = 0;
};

// Figures of straight segments in physical pixels, each closed implicitly.
class Path {
 public:
  void MoveTo(PathPoint point);
  void LineTo(PathPoint point);
  // A cubic Bézier from the current point, flattened to within a twentieth
  // of a pixel.
  void CubicTo(PathPoint control1, PathPoint control2, PathPoint end);
  // An arc of a circle from `start` radians, `sweep` radians on (positive is
  // clockwise on screen), continuing the current figure (or starting one).
  void ArcTo(PathPoint center, float radius, float start, float sweep);
  void Close();

  void AddRoundedRect(float x0, float y0, float x1, float y1, float radius);
  // The outline of an arc stroked `width` wide with round caps.
  void AddArcStroke(PathPoint center, float radius, float width, float start, float sweep);

  // Adds `other`'s figures run backwards: inside this path's figures they
  // cut holes.
  void AddReversed(const Path& other);

  bool empty() const { return segments_.empty(); }
  // The pixels the path touches, unclipped.
  PixelRect Bounds() const;

  struct Segment {
    PathPoint from, to;
  };
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  std::vector<Segment> segments_;
  PathPoint start_{};
  PathPoint current_{};
  bool open_ = false;
};

// Pixels to draw into: `pixels` is rows `stride` pixels apart.
struct Canvas {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// Fills `path` with `color` (0xAARRGGBB, not premultiplied), blending over
// what `canvas` shows, within `clip`.
void FillPath(const Canvas& canvas, const Path& path, uint32_t color, const PixelRect& clip);

// Fills whole pixels of `box` (within `clip`) with `color`.
void FillPixels(const Canvas& canvas, const PixelRect& box, uint32_t color, const PixelRect& clip);

// Blends premultiplied `source` pixels (rows top-down, no padding) over the
// canvas with their top-left at (x, y), within `clip`.
void DrawPixels(const Canvas& canvas, const uint32_t* source, int width, int height, int x, int y,
                const PixelRect& clip);

// The intersection of two pixel rectangles (empty when they do not meet).
PixelRect Intersect(const PixelRect& a, const PixelRect& b);

}  // namespace toolkit::paint
