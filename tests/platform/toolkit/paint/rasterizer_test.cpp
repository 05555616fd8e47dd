#include "platform/toolkit/paint/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace toolkit::paint {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

// A white image to draw black on; coverage is how far a pixel went dark.
struct Image {
  int width, height;
  std::vector<uint32_t> pixels;
  Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, kWhite) {}
  Canvas canvas() { return {pixels.data(), width, height, width}; }
  PixelRect all() const { return {0, 0, width, height}; }
  double Coverage(int x, int y) const {
    return 1.0 - static_cast<double>(pixels[static_cast<size_t>(y) * width + x] & 0xFF) / 255.0;
  }
  double TotalCoverage() const {
    double sum = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) sum += Coverage(x, y);
    }
    return sum;
  }
};

Path Rectangle(float x0, float y0, float x1, float y1) {
  Path path;
  path.MoveTo({x0, y0});
  path.LineTo({x1, y0});
  path.LineTo({x1, y1});
  path.LineTo({x0, y1});
  path.Close();
  return path;
}

TEST(RasterizerTest, EachPixelIsCoveredByTheAreaTheShapeHasInIt) {
  // Edges at a quarter and three quarters of a pixel, across and down,
  // and a sloped edge that cuts a pixel in half along its diagonal.
  Image image(6, 6);
  FillPath(image.canvas(), Rectangle(0.25f, 1.5f, 2.75f, 4), kBlack, image.all());
  Path triangle;
  triangle.MoveTo({4, 0});
  triangle.LineTo({5, 0});
  triangle.LineTo({5, 1});
  triangle.Close();
  FillPath(image.canvas(), triangle, kBlack, image.all());
  struct Expected {
    int x, y;
    double coverage;
  } cases[] = {{0, 2, 0.75}, {1, 2, 1.0}, {2, 2, 0.75}, {3, 2, 0.0},  {1, 1, 0.5},
               {0, 1, 0.375}, {1, 4, 0.0}, {4, 0, 0.5},  {0, 0, 0.0}};
  for (const Expected& c : cases) {
    EXPECT_NEAR(image.Coverage(c.x, c.y), c.coverage, 1.0 / 255) << c.x << "," << c.y;
  }
}

TEST(RasterizerTest, CirclesAndArcStrokesCoverTheirArea) {
  Image image(64, 64);
  Path circle;
  circle.ArcTo({32, 32}, 20, 0, 2 * std::numbers::pi_v<float>);
  circle.Close();
  FillPath(image.canvas(), circle, kBlack, image.all());
  // Chords stay within 0.05 px inside the circle: the area falls short by
  // less than that strip along the circumference.
  const double strip = 0.05 * 2 * std::numbers::pi * 20;
  EXPECT_NEAR(image.TotalCoverage(), std::numbers::pi * 20 * 20, strip);

  // A half turn of a 4-pixel stroke with round caps: a half ring and two
  // half discs, which make one whole disc.
  Image stroke(64, 64);
  Path arc;
  arc.AddArcStroke({32, 32}, 20, 4, 0, std::numbers::pi_v<float>);
  FillPath(stroke.canvas(), arc, kBlack, stroke.all());
  const double area = std::numbers::pi * (22 * 22 - 18 * 18) / 2 + std::numbers::pi * 2 * 2;
  EXPECT_NEAR(stroke.TotalCoverage(), area, 0.05 * 2 * std::numbers::pi * (22 + 18 + 4));
  // The same stroke drawn the other way round is the same stroke.
  Image reversed(64, 64);
  Path back;
  back.AddArcStroke({32, 32}, 20, 4, std::numbers::pi_v<float>, -std::numbers::pi_v<float>);
  FillPath(reversed.canvas(), back, kBlack, reversed.all());
  for (size_t i = 0; i < stroke.pixels.size(); ++i) {
    ASSERT_NEAR(stroke.pixels[i] & 0xFF, reversed.pixels[i] & 0xFF, 1) << i;
  }
}

TEST(RasterizerTest, OverlapsSaturateAndReversedFiguresCutHoles) {
  // Two overlapping squares in one path, half transparent: the overlap is
  // blended once, like the rest.
  Image overlap(20, 10);
  Path a = Rectangle(1, 1, 9, 9);
  Path b = Rectangle(5, 1, 13, 9);
  Path ab = a;
  ab.MoveTo(b.segments()[0].from);
  for (const auto& s : b.segments()) ab.LineTo(s.to);
  ab.Close();
  FillPath(overlap.canvas(), ab, 0x80000000, overlap.all());
  EXPECT_EQ(overlap.pixels[5 * 20 + 3], overlap.pixels[5 * 20 + 7]);   // single, double
  EXPECT_EQ(overlap.pixels[5 * 20 + 11], overlap.pixels[5 * 20 + 7]);  // single, double
  EXPECT_NE(overlap.pixels[5 * 20 + 7], kWhite);

  Image ring(20, 20);
  Path outer = Rectangle(2, 2, 18, 18);
  outer.AddReversed(Rectangle(6, 6, 14, 14));
  FillPath(ring.canvas(), outer, kBlack, ring.all());
  EXPECT_EQ(ring.Coverage(10, 10), 0.0);  // the hole
  EXPECT_EQ(ring.Coverage(4, 10), 1.0);   // the ring
}

TEST(RasterizerTest, ShapesReachingPastTheImageOrTheClipStopAtTheirEdge) {
  Image image(10, 10);
  // From far left of the image to far below it, with a sloped right side.
  Path wide;
  wide.MoveTo({-50, 2});
  wide.LineTo({5, 2});
  wide.LineTo({7, 40});
  wide.LineTo({-50, 40});
  wide.Close();
  FillPath(image.canvas(), wide, kBlack, {0, 0, 10, 6});
  EXPECT_EQ(image.Coverage(0, 3), 1.0);  // the part left of the image still counts
  EXPECT_EQ(image.Coverage(4, 5), 1.0);
  EXPECT_EQ(image.Coverage(0, 6), 0.0);  // below the clip
  EXPECT_EQ(image.Coverage(9, 3), 0.0);  // right of the sloped side
  EXPECT_EQ(image.Coverage(0, 1), 0.0);  // above the shape

  // Far outside any image: nothing drawn, nothing overflows.
  Image untouched(4, 4);
  FillPath(untouched.canvas(), Rectangle(-1e9f, -1e9f, -1e8f, 1e9f), kBlack, untouched.all());
  FillPath(untouched.canvas(), Rectangle(1e8f, 0, 1e9f, 4), kBlack, untouched.all());
  EXPECT_EQ(untouched.TotalCoverage(), 0.0);
}

TEST(RasterizerTest, PixelsAndImagesBlendOverWhatIsThere) {
  Image image(4, 1);
  FillPixels(image.canvas(), {0, 0, 2, 1}, 0x80FF0000, {1, 0, 4, 1});  // half red, clipped
  EXPECT_EQ(image.pixels[0], kWhite);
  EXPECT_EQ(image.pixels[1], 0xFFFF7F7F);
  EXPECT_EQ(image.pixels[2], kWhite);
  const uint32_t source[2] = {0x80800000, 0x00000000};  // premultiplied half red, clear
  DrawPixels(image.canvas(), source, 2, 1, 2, 0, image.all());
  EXPECT_EQ(image.pixels[2], 0xFFFF7F7F);
  EXPECT_EQ(image.pixels[3], kWhite);
}

}  // namespace
}  // namespace toolkit::paint
