/*
 * Fills vector paths into a premultiplied 32-bit ARGB canvas with anti-aliased edges, using
 * signed-area accumulation. Path flattens lines, cubics and arcs into straight segments that stay
 * within kTolerance of the true curve, and closes each subpath before starting the next. FillPath
 * clips the path's bounds to the clip rectangle and the canvas, and adds each segment's signed
 * area into a float buffer with two spare cells per row. It then sums each row from the left,
 * takes the absolute winding clamped to 1 as coverage, and blends the colour source-over.
 * FillPixels and DrawPixels composite a solid rectangle and a premultiplied image with the same
 * Over blend and the same clipping.
 */
#include "platform/toolkit/paint/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace toolkit::paint {
namespace {

// 0.05 is the kTolerance used by the step counts in ArcSteps and CubicTo.
constexpr float kTolerance = 0.05f;  // physical pixels a flattened curve may stray

PathPoint Lerp(PathPoint a, PathPoint b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Segments an arc of `radius` and `sweep` needs to stay within kTolerance
// of the circle (a chord strays r(1 - cos(θ/2)) ≈ rθ²/8).
int ArcSteps(float radius, float sweep) {
  // Solving rθ²/8 ≤ kTolerance gives θ = sqrt(8·kTolerance/r). At r = 10 that is 0.2 rad, so a
  // quarter turn takes ceil(1.571 / 0.2) = 8 chords. The radius is floored at kTolerance so that a
  // zero radius does not divide by zero.
  float step = std::sqrt(8 * kTolerance / std::max(radius, kTolerance));
  return std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / step)), 1, 4096);
}

// Adds one edge's signed area to the coverage rows of `box`: `area` holds
// box.height rows of box.width + 2 cells, x and y are relative to the box.
// The edge sweeps each cell it crosses; the cell to the right receives the
// rest, so summing a row from the left gives each pixel's winding coverage.
void AccumulateEdge(std::vector<float>& area, int width, int height, PathPoint p0, PathPoint p1) {
  // A horizontal edge sweeps no area.
  if (p0.y == p1.y) return;
  float direction = 1;
  // Rows are walked top to bottom. `direction` keeps the original orientation, so downward and
  // upward edges add opposite signs and cancel outside a closed shape.
  if (p0.y > p1.y) {
    std::swap(p0, p1);
    direction = -1;
  }
  const int row = width + 2;
  const float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
  float x = p0.x;
  int yStart = static_cast<int>(std::floor(p0.y));
  // Moves x to where the edge crosses y = 0, so rows above the box are skipped. An edge wholly
  // above the box gives yEnd ≤ 0 and no rows.
  if (yStart < 0) {
    x -= p0.y * dxdy;
    yStart = 0;
  }
  const int yEnd = std::min(height, static_cast<int>(std::ceil(p1.y)));
  for (int y = yStart; y < yEnd; ++y) {
    float* line = &area[static_cast<size_t>(y) * row];
    const float top = std::max(static_cast<float>(y), p0.y);
    // The part of the edge's height inside this row; an edge from y = 0.25 to 2.5 gives 0.75, 1
    // and 0.5.
    const float dy = std::min(static_cast<float>(y + 1), p1.y) - top;
    const float xNext = x + dxdy * dy;
    const float d = dy * direction;
    // Both ends within [0, width]: callers split edges at the box's sides.
    const float x0 = std::clamp(std::min(x, xNext), 0.0f, static_cast<float>(width));
    const float x1 = std::clamp(std::max(x, xNext), 0.0f, static_cast<float>(width));
    const float x0Floor = std::floor(x0);
    const int x0i = static_cast<int>(x0Floor);
    const float x1Ceil = std::ceil(x1);
    const int x1i = static_cast<int>(x1Ceil);
    if (x1i <= x0i + 1) {
      // Within one cell: the part of it left of the edge's middle is not covered.
      const float middle = 0.5f * (x0 + x1) - x0Floor;
      line[x0i] += d - d * middle;
      line[x0i + 1] += d * middle;
    } else {
      // s is the row height the edge covers per unit of x. a0 is the triangle right of the edge in
      // the first cell, and am is the triangle left of x1 in the last cell, passed on to the cell
      // after it. The cells always add up to d. Example: x0 = 0.5, x1 = 1.5 and d = 1 give a0 = am
      // = 0.125, so the prefix sums are 0.125, 0.875 and 1.
      const float s = 1.0f / (x1 - x0);
      const float x0f = x0 - x0Floor;
      const float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
      const float x1f = x1 - x1Ceil + 1;
      const float am = 0.5f * s * x1f * x1f;
      line[x0i] += d * a0;
      if (x1i == x0i + 2) {
        line[x0i + 1] += d * (1 - a0 - am);
      } else {
        // a1 is the coverage reached by the end of the second cell. Each full middle column adds
        // s, and the last touched cell takes what is left so that the running total before am
        // reaches 1.
        const float a1 = s * (1.5f - x0f);
        line[x0i + 1] += d * (a1 - a0);
        for (int xi = x0i + 2; xi < x1i - 1; ++xi) line[xi] += d * s;
        const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
        line[x1i - 1] += d * (1 - a2 - am);
      }
      line[x1i] += d * am;
    }
    x = xNext;
  }
}

// An edge in box coordinates, split where it leaves the box's left or right
// side; the parts outside are moved onto the side, where they still count
// for the winding of everything to their right.
void AddEdge(std::vector<float>& area, int width, int height, PathPoint p0, PathPoint p1) {
  // Cuts are the parameters t where the edge crosses x = 0 and x = width. Sorting them keeps the
  // pieces in order along the edge. Clamped pieces become vertical: on the left side they add to
  // cell 0 and so count for the whole row; at x = width they land in the spare cells, which are
  // never summed.
  const float w = static_cast<float>(width);
  PathPoint points[4] = {p0};
  int count = 1;
  float cuts[2];
  int cutCount = 0;
  for (float side : {0.0f, w}) {
    if ((p0.x < side) != (p1.x < side) && p0.x != p1.x) {
      cuts[cutCount++] = (side - p0.x) / (p1.x - p0.x);
    }
  }
  if (cutCount == 2 && cuts[0] > cuts[1]) std::swap(cuts[0], cuts[1]);
  for (int i = 0; i < cutCount; ++i) points[count++] = Lerp(p0, p1, cuts[i]);
  points[count++] = p1;
  for (int i = 0; i + 1 < count; ++i) {
    PathPoint a = points[i], b = points[i + 1];
    a.x = std::clamp(a.x, 0.0f, w);
    b.x = std::clamp(b.x, 0.0f, w);
    AccumulateEdge(area, width, height, a, b);
  }
}

uint32_t Premultiply(uint32_t color, float coverage) {
  const float alpha = static_cast<float>(color >> 24) / 255.0f * coverage;
  auto channel = [&](int shift) {
    return static_cast<uint32_t>(std::lround(static_cast<float>((color >> shift) & 0xFF) * alpha));
  };
  return static_cast<uint32_t>(std::lround(alpha * 255)) << 24 | channel(16) << 16 |
         channel(8) << 8 | channel(0);
}

// Source over destination, both premultiplied.
uint32_t Over(uint32_t source, uint32_t destination) {
  const uint32_t sourceAlpha = source >> 24;
  if (sourceAlpha == 0xFF) return source;
  if (sourceAlpha == 0) return destination;
  const uint32_t keep = 255 - sourceAlpha;
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t d = (destination >> shift) & 0xFF;
    // d * keep / 255, rounded
    uint32_t t = d * keep + 128;
    // (t + (t >> 8)) >> 8 divides by 255 with rounding. For d = 200 and keep = 127: 25528 → 100,
    // matching 99.6 rounded. The sum with the source channel is capped at 255.
    t = (t + (t >> 8)) >> 8;
    result |= std::min<uint32_t>(255, ((source >> shift) & 0xFF) + t) << shift;
  }
  return result;
}

}  // namespace

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  const int x0 = std::max(a.x, b.x);
  const int y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width);
  const int y1 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that only touch, or do not overlap at all, give an empty rectangle.
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

void Path::MoveTo(PathPoint point) {
  // Closes any open subpath first, so every subpath in segments_ ends where it began.
  Close();
  start_ = current_ = point;
  open_ = true;
}

void Path::LineTo(PathPoint point) {
  // Without an open subpath, the point only starts a new one and adds no segment.
  if (!open_) {
    MoveTo(point);
    return;
  }
  segments_.push_back({current_, point});
  current_ = point;
}

void Path::CubicTo(PathPoint c1, PathPoint c2, PathPoint end) {
  // A cubic strays at most 3/4 of its control polygon's second difference
  // divided by n² from n chords.
  const PathPoint p0 = current_;
  const float ddx = std::max(std::fabs(p0.x - 2 * c1.x + c2.x), std::fabs(c1.x - 2 * c2.x + end.x));
  const float ddy = std::max(std::fabs(p0.y - 2 * c1.y + c2.y), std::fabs(c1.y - 2 * c2.y + end.y));
  const float deviation = std::hypot(ddx, ddy);
  // Example: a second difference of 4 gives sqrt(0.75 · 4 / 0.05) ≈ 7.75, so 8 chords. Flat curves
  // get 1 chord, and the count is capped at 256.
  const int steps =
      std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75f * deviation / kTolerance))), 1, 256);
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    const float u = 1 - t;
    LineTo({u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
            u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y});
  }
}

void Path::ArcTo(PathPoint center, float radius, float start, float sweep) {
  const int steps = ArcSteps(radius, sweep);
  // Emits steps + 1 points including the arc's first point, so the arc is joined to the current
  // point by a straight line; with no open subpath, that first point starts one.
  for (int i = 0; i <= steps; ++i) {
    const float angle = start + sweep * static_cast<float>(i) / static_cast<float>(steps);
    LineTo({center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)});
  }
}

void Path::Close() {
  // A closing segment is added only when the end differs from the start; after the call the path
  // is always closed.
  if (open_ && (current_.x != start_.x || current_.y != start_.y)) {
    segments_.push_back({current_, start_});
  }
  current_ = start_;
  open_ = false;
}

void Path::AddRoundedRect(float x0, float y0, float x1, float y1, float radius) {
  // Half the shorter side at most, so opposite corners never overlap; a negative radius gives
  // square corners.
  radius = std::clamp(radius, 0.0f, std::min(x1 - x0, y1 - y0) / 2);
  constexpr float kQuarter = std::numbers::pi_v<float> / 2;
  Close();
  if (radius <= 0) {
    MoveTo({x0, y0});
    LineTo({x1, y0});
    LineTo({x1, y1});
    LineTo({x0, y1});
  } else {
    // Corners run top-right, bottom-right, bottom-left, top-left in y-down coordinates. The
    // straight sides come from each arc's first point being joined to the previous arc's end, and
    // from the final Close.
    ArcTo({x1 - radius, y0 + radius}, radius, -kQuarter, kQuarter);
    ArcTo({x1 - radius, y1 - radius}, radius, 0, kQuarter);
    ArcTo({x0 + radius, y1 - radius}, radius, kQuarter, kQuarter);
    ArcTo({x0 + radius, y0 + radius}, radius, 2 * kQuarter, kQuarter);
  }
  Close();
}

void Path::AddArcStroke(PathPoint center, float radius, float width, float start, float sweep) {
  constexpr float kPi = std::numbers::pi_v<float>;
  if (sweep < 0) {  // the same stroke, drawn the other way round
    start += sweep;
    sweep = -sweep;
  }
  sweep = std::min(sweep, 2 * kPi);  // more turns cover nothing more
  const float half = width / 2;
  const float end = start + sweep;
  auto onArc = [&](float angle) {
    return PathPoint{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
  };
  Close();
  ArcTo(center, radius + half, start, sweep);           // outer edge
  // A half circle of radius `half` around the arc's end point, turning from the outer edge to the
  // inner edge.
  ArcTo(onArc(end), half, end, kPi);                    // end cap
  // Clamped at 0, so a stroke wider than twice the radius fills up to the centre.
  ArcTo(center, std::max(0.0f, radius - half), end, -sweep);  // inner edge, back
  ArcTo(onArc(start), half, start + kPi, kPi);          // start cap
  Close();
}

// Appends other's segments in reverse order with their ends swapped. This flips their winding, so
// where the reversed outline lies inside this one their areas cancel: a shape with its reversed
// inset fills as a ring.
void Path::AddReversed(const Path& other) {
  Close();
  for (auto s = other.segments_.rbegin(); s != other.segments_.rend(); ++s) {
    segments_.push_back({s->to, s->from});
  }
}

// Width and height reach one pixel past the ceiling. For example, x from 1.5 to 3.2 gives left 1
// and width 4, so edges on the far integer still fall inside the box.
PixelRect Path::Bounds() const {
  if (segments_.empty()) return {};
  float x0 = segments_[0].from.x, x1 = x0, y0 = segments_[0].from.y, y1 = y0;
  for (const Segment& s : segments_) {
    for (PathPoint p : {s.from, s.to}) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  }
  // Far outside any image: nothing to draw (and no int overflow).
  constexpr float kFar = 1.0e7f;
  x0 = std::max(x0, -kFar), y0 = std::max(y0, -kFar);
  x1 = std::min(x1, kFar), y1 = std::min(y1, kFar);
  const int left = static_cast<int>(std::floor(x0));
  const int top = static_cast<int>(std::floor(y0));
  return {left, top, static_cast<int>(std::ceil(x1)) - left + 1,
          static_cast<int>(std::ceil(y1)) - top + 1};
}

void FillPath(const Canvas& canvas, const Path& path, uint32_t color, const PixelRect& clip) {
  const PixelRect box =
      Intersect(Intersect(path.Bounds(), clip), {0, 0, canvas.width, canvas.height});
  if (box.empty() || (color >> 24) == 0) return;
  const int row = box.width + 2;
  // Two spare cells per row take the area that AccumulateEdge writes at and beyond x = width.
  std::vector<float> area(static_cast<size_t>(row) * box.height, 0.0f);
  for (const Path::Segment& s : path.segments()) {
    AddEdge(area, box.width, box.height,
            {s.from.x - static_cast<float>(box.x), s.from.y - static_cast<float>(box.y)},
            {s.to.x - static_cast<float>(box.x), s.to.y - static_cast<float>(box.y)});
  }
  const uint32_t solid = Premultiply(color, 1);
  for (int y = 0; y < box.height; ++y) {
    const float* line = &area[static_cast<size_t>(y) * row];
    uint32_t* out = canvas.pixels + static_cast<size_t>(box.y + y) * canvas.stride + box.x;
    float sum = 0;
    for (int x = 0; x < box.width; ++x) {
      sum += line[x];
      // The absolute value counts both windings alike; overlapping shapes drawn the same way clamp
      // at full coverage.
      const float coverage = std::min(1.0f, std::fabs(sum));
      // Coverage below 1/512 is skipped and coverage above 1 − 1/512 uses the precomputed opaque
      // colour; either way the alpha rounds the same.
      if (coverage < 1.0f / 512) continue;
      out[x] = Over(coverage >= 1 - 1.0f / 512 ? solid : Premultiply(color, coverage), out[x]);
    }
  }
}

void FillPixels(const Canvas& canvas, const PixelRect& box, uint32_t color, const PixelRect& clip) {
  const PixelRect area = Intersect(Intersect(box, clip), {0, 0, canvas.width, canvas.height});
  if (area.empty() || (color >> 24) == 0) return;
  const uint32_t source = Premultiply(color, 1);
  for (int y = area.y; y < area.y + area.height; ++y) {
    uint32_t* out = canvas.pixels + static_cast<size_t>(y) * canvas.stride;
    // An opaque colour overwrites the pixels with no blending.
    if ((source >> 24) == 0xFF) {  // the page backgrounds: most of a frame
      std::fill(out + area.x, out + area.x + area.width, source);
      continue;
    }
    for (int x = area.x; x < area.x + area.width; ++x) out[x] = Over(source, out[x]);
  }
}

void DrawPixels(const Canvas& canvas, const uint32_t* source, int width, int height, int x, int y,
                const PixelRect& clip) {
  const PixelRect area =
      Intersect(Intersect({x, y, width, height}, clip), {0, 0, canvas.width, canvas.height});
  for (int row = area.y; row < area.y + area.height; ++row) {
    // Offset so that in[column] reads source column (column − x) of source row (row − y); the
    // source rows are packed `width` pixels apart.
    const uint32_t* in = source + static_cast<size_t>(row - y) * width - x;
    uint32_t* out = canvas.pixels + static_cast<size_t>(row) * canvas.stride;
    for (int column = area.x; column < area.x + area.width; ++column) {
      out[column] = Over(in[column], out[column]);
    }
  }
}

}  // namespace toolkit::paint
