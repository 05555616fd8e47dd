/*
 * Tests the painter, which turns a display list into pixels at a given physical size and device
 * scale. The cases cover rectangle snapping, nested clips, rounded corners, text, icons, images,
 * spinner arcs, incremental repaint, overlays and PNG output. Helpers build white pages and find
 * the bounding box of non-background pixels. Most assertions compare pixel values, or that box,
 * with logical positions multiplied by the scale. Missing fonts, icons and images must warn once
 * on standard error across repeated paints, while the rest of the list still paints.
 */
#include "platform/toolkit/paint/painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

#include "platform/toolkit/paint/text_measure.h"

namespace toolkit::paint {
namespace {

constexpr Argb kWhite = 0xFFFFFFFF;
constexpr Argb kInk = 0xFF102030;
// A relative path, resolved against the asset folder that MakePainter passes in.
const std::string kLogo = "assets/logos/iconCorventa_display.png";

// Rows are stride pixels apart; the helper does not assume that stride equals width.
uint32_t At(const Painter& p, int x, int y) {
  return p.pixels()[y * p.stride() + x];
}

// The bounding box of pixels that are not `background` (empty if none).
PixelRect Ink(const Painter& p, uint32_t background = kWhite, PixelRect area = {}) {
  // An empty area means the whole image.
  if (area.empty()) area = {0, 0, p.width(), p.height()};
  // The bounds start inverted, so the first ink pixel sets all four; if x1 is still -1 at the end,
  // no ink was found.
  int x0 = area.x + area.width, y0 = area.y + area.height, x1 = -1, y1 = -1;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      if (At(p, x, y) == background) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  // Inclusive extremes become a size by adding one: ink from x = 3 to x = 5 is 3 wide.
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// A white page of `width` x `height` logical pixels with `ops` on it.
DisplayList Page(float width, float height, std::vector<Operation> ops) {
  DisplayList list;
  // The page fill comes first, so every later operation paints over white.
  list.operations.push_back(FillRect{{0, 0, width, height}, kWhite});
  for (auto& op : ops) list.operations.push_back(std::move(op));
  return list;
}

Painter MakePainter() {
  // The source folder serves as the asset folder, together with the icon font's family name.
  return Painter(PainterOptions{CORVENTA_SOURCE_DIR, "Material Icons"});
}

TEST(PainterTest, RectangleEdgesLandOnWholePixelsAtEveryScale) {
  // The fractional scales put logical edges such as 3.3 or 5.5 between physical pixels.
  for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
    Painter painter = MakePainter();
    auto list = Page(40, 40,
                     {FillRect{{3.3f, 5.5f, 10.2f, 1}, kInk}, FillRect{{20, 20, 0.7f, 7.1f}, kInk},
                      FillRect{{1, 30, 1, 1}, kInk}});
    // For every scale listed, 40 * scale is a whole number (50 and 70 at 1.25 and 1.75), so the
    // image covers the page exactly.
    int size = static_cast<int>(40 * scale);
    painter.Paint(list, size, size, scale);
    int inked = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        uint32_t pixel = At(painter, x, y);
        // Any third colour would be a blended edge instead of one snapped to a whole pixel.
        ASSERT_TRUE(pixel == kWhite || pixel == kInk)
            << "blended pixel " << std::hex << pixel << " at " << std::dec << x << "," << y
            << " scale " << scale;
        inked += pixel == kInk;
      }
    }
    // The 1x1 square is at least one pixel whatever the scale.
    EXPECT_NE(At(painter, static_cast<int>(1.5 * scale), static_cast<int>(30.5 * scale)), kWhite)
        << scale;
    EXPECT_GT(inked, 0);
  }
}

TEST(PainterTest, ClipsKeepDrawingInsideTheirRectangleAndNest) {
  Painter painter = MakePainter();
  // The nested clips intersect to 10..25 across and 10..30 down. At scale 2 that is physical (20,
  // 20), 30 x 40.
  auto list =
      Page(50, 50,
           {PushClip{{10, 10, 20, 20}}, PushClip{{0, 0, 25, 50}}, FillRect{{0, 0, 50, 50}, kInk},
            PopClip{}, PopClip{}, FillRect{{40, 40, 5, 5}, kInk}});
  painter.Paint(list, 100, 100, 2);
  // The ink search stops at 80, so the later square at physical 80..90 is not counted here.
  EXPECT_EQ(Ink(painter, kWhite, {0, 0, 80, 80}), (PixelRect{20, 20, 30, 40}));
  EXPECT_EQ(At(painter, 85, 85), kInk);  // after the clips are gone
}

TEST(PainterTest, RoundedRectanglesHaveSoftCornersAndSolidSides) {
  Painter painter = MakePainter();
  // At scale 1 with radius 8, the pixel (10, 10) lies outside the corner's arc.
  painter.Paint(Page(60, 60, {FillRoundedRect{{10, 10, 40, 40}, 8, kInk}}), 60, 60, 1);
  EXPECT_EQ(At(painter, 30, 10), kInk);    // middle of the top edge
  EXPECT_EQ(At(painter, 10, 10), kWhite);  // the corner is cut away
  EXPECT_EQ(At(painter, 30, 30), kInk);
}

TEST(PainterTest, TextSitsOnItsBaselineWithinItsMeasuredWidth) {
  for (double scale : {1.0, 1.5, 2.0}) {
    Painter painter = MakePainter();
    TextRunStyle style;
    style.fontSize = 20;
    style.fontWeight = 700;
    const std::string text = "Corventa";
    // The width comes from the shared measurer, so the run's box is exactly the text's width and
    // the ink can be bounded by it.
    double width = TextMeasurer::Shared().Measure(text, style).width;
    painter.Paint(
        Page(200, 60, {TextRun{10, 40, static_cast<float>(width), 20, 700, kInk, "Roboto", text}}),
        static_cast<int>(200 * scale), static_cast<int>(60 * scale), scale);
    PixelRect ink = Ink(painter);
    ASSERT_FALSE(ink.empty()) << scale;
    // No descender in "Corventa": the ink ends at the baseline; cap height
    // of Roboto is about 0.71 em.
    EXPECT_NEAR(ink.y + ink.height, 40 * scale, 1.0) << scale;
    EXPECT_NEAR(ink.height, 0.72 * 20 * scale, 2.0 * scale) << scale;
    EXPECT_GE(ink.x, static_cast<int>(10 * scale)) << scale;
    // The box's right edge in physical pixels, rounded up with one pixel of slack.
    EXPECT_LE(ink.x + ink.width, std::ceil((10 + width) * scale) + 1) << scale;
    // More than 90% of the measured width must carry ink.
    EXPECT_GT(ink.width, 0.9 * width * scale) << scale;
  }
}

TEST(PainterTest, FrenchTextWithAccentsAndEllipsisHasItsAccentsAboveTheLetters) {
  Painter painter = MakePainter();
  const std::string plain = "Connexion a Corventa...";
  const std::string french = "Connexion à Corventa…";
  painter.Paint(Page(300, 40, {TextRun{10, 30, 200, 16, 400, kInk, "Roboto", french}}), 300, 40, 1);
  PixelRect accented = Ink(painter);
  painter.Paint(Page(300, 40, {TextRun{10, 30, 200, 16, 400, kInk, "Roboto", plain}}), 300, 40, 1);
  PixelRect unaccented = Ink(painter);
  // Same ascender ("C" and "t" reach above "à"'s body), same baseline; the
  // ellipsis is one narrow glyph, so the French line is shorter.
  EXPECT_EQ(accented.y + accented.height, unaccented.y + unaccented.height);
  EXPECT_LT(accented.width, unaccented.width);
}

TEST(PainterTest, IconsAreSingleGlyphsAndOutlinedNamesFallBackToFilledOnes) {
  // A fresh painter for each name. It returns the ink box and a copy of all 48 x 48 pixels so that
  // two icons can be compared whole.
  auto icon = [](const std::string& name) {
    Painter painter = MakePainter();
    painter.Paint(Page(48, 48, {IconGlyph{{4, 4, 40, 40}, 24, kInk, name}}), 48, 48, 1);
    std::vector<uint32_t> pixels(painter.pixels(), painter.pixels() + 48 * 48);
    return std::make_pair(Ink(painter), pixels);
  };
  for (const char* name :
       {"arrow_back", "arrow_forward", "refresh", "open_in_browser", "cleaning_services"}) {
    PixelRect ink = icon(name).first;
    // One glyph inside the 24-pixel em box centred at (24, 24), not a
    // line of letters.
    ASSERT_FALSE(ink.empty()) << name;
    EXPECT_GE(ink.x, 12) << name;
    EXPECT_LE(ink.x + ink.width, 36) << name;
    EXPECT_GE(ink.y, 12) << name;
    EXPECT_LE(ink.y + ink.height, 36) << name;
    // A bounding area over 100 pixels rules out a blank or a stray dot.
    EXPECT_GT(ink.width * ink.height, 100) << name;
  }
  // The pixels are identical: the outlined name fell back to the filled glyph.
  EXPECT_EQ(icon("cleaning_services_outlined").second, icon("cleaning_services").second);
  // Different names give different pixels, so the equality above is not trivially met.
  EXPECT_NE(icon("arrow_back").second, icon("arrow_forward").second);
}

TEST(PainterTest, UnknownIconDrawsNothingAndIsReportedOnce) {
  Painter painter = MakePainter();
  auto list = Page(48, 48, {IconGlyph{{4, 4, 40, 40}, 24, kInk, "no_such_icon_name"}});
  testing::internal::CaptureStderr();
  // The list is painted, then an empty page, then the list again; one newline across all three
  // means the name is reported once, not on each paint.
  painter.Paint(list, 48, 48, 1);
  painter.Paint(Page(48, 48, {}), 48, 48, 1);
  painter.Paint(list, 48, 48, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Ink(painter).empty());
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("no_such_icon_name"), std::string::npos) << err;
}

TEST(PainterTest, MissingIconFontDrawsAPlaceholderWithOneWarning) {
  Painter painter(PainterOptions{CORVENTA_SOURCE_DIR, "No Such Icon Font"});
  testing::internal::CaptureStderr();
  painter.Paint(Page(48, 48,
                     {IconGlyph{{4, 4, 40, 40}, 24, kInk, "arrow_back"},
                      IconGlyph{{4, 4, 40, 40}, 24, kInk, "refresh"}}),
                48, 48, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("No Such Icon Font"), std::string::npos) << err;
  // Something is still inked: a placeholder takes the place of each glyph.
  EXPECT_FALSE(Ink(painter).empty());
}

TEST(PainterTest, MissingTextFontFallsBackWithOneWarning) {
  Painter painter = MakePainter();
  auto list =
      Page(200, 40, {TextRun{10, 30, 100, 16, 400, kInk, "Corventa Missing Sans", "Hello"}});
  testing::internal::CaptureStderr();
  // Same three-paint sequence as the unknown icon: one warning in total, not one per paint.
  painter.Paint(list, 200, 40, 1);
  painter.Paint(Page(200, 40, {}), 200, 40, 1);
  painter.Paint(list, 200, 40, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("Corventa Missing Sans"), std::string::npos) << err;
  // The fallback font still puts ink on the page.
  EXPECT_FALSE(Ink(painter).empty());
}

TEST(PainterTest, LogoIsScaledIntoItsBox) {
  for (double scale : {1.0, 1.5, 2.0}) {
    Painter painter = MakePainter();
    painter.Paint(Page(100, 100, {Image{{10, 10, 76, 76}, kLogo}}), static_cast<int>(100 * scale),
                  static_cast<int>(100 * scale), scale);
    PixelRect ink = Ink(painter);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.x, static_cast<int>(10 * scale));
    // 86 is the box's right edge, 10 + 76, scaled.
    EXPECT_LE(ink.x + ink.width, static_cast<int>(86 * scale));
    EXPECT_GT(ink.width, 60 * scale);
  }
}

TEST(PainterTest, MissingOrCorruptImageDrawsNothingAndIsReportedOnce) {
  // The file starts like a PNG but the rest is not one, so it fails while being read rather than
  // being missing.
  std::string corrupt = testing::TempDir() + "corrupt.png";
  {
    std::ofstream out(corrupt, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n this is not the rest of a PNG file";
  }
  for (const std::string& path : {std::string("assets/logos/missing.png"), corrupt}) {
    // An absolute path through an empty asset folder, for the corrupt file.
    Painter painter(PainterOptions{path == corrupt ? "" : CORVENTA_SOURCE_DIR, "Material Icons"});
    auto list = Page(100, 100, {Image{{10, 10, 76, 76}, path}, FillRect{{90, 90, 5, 5}, kInk}});
    testing::internal::CaptureStderr();
    painter.Paint(list, 100, 100, 1);
    painter.Paint(Page(100, 100, {}), 100, 100, 1);
    painter.Paint(list, 100, 100, 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Nothing is drawn within 88 x 88: the failed image leaves its box white.
    EXPECT_TRUE(Ink(painter, kWhite, {0, 0, 88, 88}).empty()) << path;
    EXPECT_EQ(At(painter, 92, 92), kInk) << "the rest of the list is painted";
  }
  std::remove(corrupt.c_str());
}

// A page with text, an icon and a spinner arc at (150, 120) with radius 12 and width 3; only the
// arc's angle varies between calls.
DisplayList SpinnerPage(float angle) {
  return Page(300, 200,
              {TextRun{20, 40, 100, 16, 400, kInk, "Roboto", "Connecting"},
               IconGlyph{{200, 20, 40, 40}, 24, kInk, "refresh"},
               SpinnerArc{150, 120, 12, 3, angle, 4.0f, 0xFF0B8C88}});
}

TEST(PainterTest, SpinnerOnlyChangeRepaintsItsAreaToTheSamePixelsAsAFullPaint) {
  for (double scale : {1.0, 1.5}) {
    int w = static_cast<int>(300 * scale), h = static_cast<int>(200 * scale);
    Painter incremental = MakePainter();
    // The first paint damages the whole image.
    EXPECT_EQ(incremental.Paint(SpinnerPage(0), w, h, scale), (PixelRect{0, 0, w, h}));
    EXPECT_TRUE(incremental.Paint(SpinnerPage(0), w, h, scale).empty()) << "nothing changed";
    PixelRect damage = incremental.Paint(SpinnerPage(2.5f), w, h, scale);
    EXPECT_FALSE(damage.empty());
    // The arc reaches 12 + 1.5 = 13.5 from its centre, 27 across, so the damage stays under 32
    // logical pixels each way.
    EXPECT_LE(damage.width, std::ceil(32 * scale));
    EXPECT_LE(damage.height, std::ceil(32 * scale));
    // 130 is left of the arc's leftmost point, 150 - 13.5, but right of the text's box, which ends
    // at 120.
    EXPECT_GE(damage.x, static_cast<int>(130 * scale));

    // A fresh painter draws the final frame in one go, and the incremental result must match it
    // pixel for pixel.
    Painter full = MakePainter();
    full.Paint(SpinnerPage(2.5f), w, h, scale);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) differing += At(incremental, x, y) != At(full, x, y);
    }
    EXPECT_EQ(differing, 0) << scale;
  }
}

TEST(PainterTest, StructuralChangesRepaintEverything) {
  Painter painter = MakePainter();
  painter.Paint(SpinnerPage(0), 300, 200, 1);
  DisplayList clipped = SpinnerPage(0);
  // A clip inserted after the page fill changes the list's structure, not just an angle. So do a
  // new scale and a new size, and each of them damages the whole image.
  clipped.operations.insert(clipped.operations.begin() + 1, PushClip{{0, 0, 10, 10}});
  clipped.operations.push_back(PopClip{});
  EXPECT_EQ(painter.Paint(clipped, 300, 200, 1), (PixelRect{0, 0, 300, 200}));
  EXPECT_EQ(painter.Paint(clipped, 300, 200, 1.25), (PixelRect{0, 0, 300, 200})) << "new scale";
  EXPECT_EQ(painter.Paint(clipped, 310, 200, 1.25), (PixelRect{0, 0, 310, 200})) << "new size";
}

TEST(PainterTest, SpinnerArcFollowsItsAngles) {
  Painter painter = MakePainter();
  // A quarter arc from three o'clock clockwise (down, on screen).
  const float quarter = std::numbers::pi_v<float> / 2;
  // Radius 30 around (50, 50): 3 o'clock is (80, 50), and 45 degrees clockwise, with y down, is
  // about (71, 71).
  painter.Paint(Page(100, 100, {SpinnerArc{50, 50, 30, 4, 0, quarter, kInk}}), 100, 100, 1);
  EXPECT_NE(At(painter, 80, 50), kWhite);  // start: 3 o'clock
  EXPECT_NE(At(painter, 71, 71), kWhite);  // middle: lower right
  EXPECT_EQ(At(painter, 71, 29), kWhite);  // upper right: not swept
  // A negative sweep turns the other way, so the upper right is drawn and the lower right is not.
  painter.Paint(Page(100, 100, {SpinnerArc{50, 50, 30, 4, 0, -quarter, kInk}}), 100, 100, 1);
  EXPECT_NE(At(painter, 71, 29), kWhite);  // counter-clockwise goes up
  EXPECT_EQ(At(painter, 71, 71), kWhite);
}

TEST(PainterTest, OverlayIsPaintedOverACopiedImage) {
  Painter source = MakePainter();
  // Logical 20 x 20 at scale 2 gives 40 x 40, inked on the left from x 0 to 20.
  source.Paint(Page(20, 20, {FillRect{{0, 0, 10, 20}, kInk}}), 40, 40, 2);
  Painter tool = MakePainter();
  ASSERT_TRUE(tool.SetImage(source.pixels(), source.width(), source.height(), source.stride()));
  // {15, 15, 5, 5} at scale 2 covers physical 30..40, so (35, 35) takes the overlay colour and
  // (29, 29) stays just outside it.
  tool.PaintOver(DisplayList{{FillRect{{15, 15, 5, 5}, 0xFF00FF00}}}, 2);
  EXPECT_EQ(At(tool, 5, 5), kInk);  // the copied picture
  EXPECT_EQ(At(tool, 35, 5), kWhite);
  EXPECT_EQ(At(tool, 35, 35), 0xFF00FF00);  // the overlay, at the scale given
  EXPECT_EQ(At(tool, 29, 29), kWhite);
  // A null source is refused.
  EXPECT_FALSE(tool.SetImage(nullptr, 10, 10, 10));
}

TEST(PainterTest, WritesThePixelsAsPng) {
  Painter painter = MakePainter();
  // With no paint yet there are no pixels, so writing fails.
  EXPECT_FALSE(painter.WritePng(testing::TempDir() + "none.png"));
  painter.Paint(Page(10, 10, {FillRect{{0, 0, 5, 5}, kInk}}), 10, 10, 1);
  std::string path = testing::TempDir() + "painted.png";
  ASSERT_TRUE(painter.WritePng(path));
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  // In the PNG signature, bytes 1 to 3 are the letters PNG.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace toolkit::paint
