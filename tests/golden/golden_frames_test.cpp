// The shell's committed frames painted by this platform's painter: each
// display list golden_shell_test committed beside its golden image
// (tests/data/golden/<name>.cvdl) is painted again and compared with that
// image. On Linux the painter is the one that made the images; on Windows
// it is the DirectWrite and own-rasteriser painter, which must show the same
// frame: the same shapes, colours, icons and logo, and the same texts in
// the same places.
//
// Everything but text is compared pixel by pixel. Text is compared run by
// run, because two text engines never place every glyph on the same
// fraction of a pixel: where its ink is, how much ink there is and in what
// colour. Each painted frame is written to tests/frames/ in the build
// folder, to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/toolkit/paint/display_list.h"
#include "platform/toolkit/paint/painter.h"
#include "tests/golden/golden_image.h"

namespace {

using toolkit::paint::PixelRect;

constexpr int kViewWidth = 800;  // as golden_shell_test paints them
constexpr int kViewHeight = 600;

// Outside text, pixels may differ by this much in any channel. Linux: the
// painter that made the goldens (as golden_shell_test). Windows: shapes
// come out of our rasteriser, which follows arcs to within 0.05 px where
// cairo flattens them to within 0.1 px, so the edge pixels of the spinner
// and of rounded corners differ a little (measured over all 24 frames: 17
// steps at worst); interiors, icons and the logo differ by less.
#ifdef _WIN32
constexpr int kShapeTolerance = 20;
#else
constexpr int kShapeTolerance = 8;
#endif

// Text runs. Both platforms put each glyph's origin on a whole pixel and
// share the font files, so the left, top and bottom edges of a run's ink
// land on the same pixels (measured: all equal). The right edge may move
// by the difference in kerning: Wine's DirectWrite misses some of Roboto's
// pairs, which sets these strings up to 1.83 logical px wider than pango
// (text_widths_test). The amount of ink and its colour are the same but
// for anti-aliasing (measured: 0.6 % and 0 steps at worst).
constexpr int kTextEdgeSlack = 1;             // physical pixels
constexpr double kTextRightEdgeSlack = 2.0;   // logical pixels
constexpr double kTextInkSlack = 0.02;        // of the golden's ink
constexpr int kTextColourTolerance = 8;       // per channel, fully inked pixels

int Channel(uint32_t pixel, int shift) {
  return static_cast<int>((pixel >> shift) & 0xFF);
}

// How far a pixel is from the background, 0..255.
int Ink(uint32_t pixel, uint32_t background) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    most = std::max(most, std::abs(Channel(pixel, shift) - Channel(background, shift)));
  }
  return most;
}

struct TextInk {
  PixelRect box;       // where pixels have at least half ink
  double total = 0;    // ink summed over the area
  uint32_t solid = 0;  // average of the fully inked pixels
  int solidCount = 0;
};

TextInk MeasureInk(const golden::Pixels& image, const PixelRect& area, uint32_t background) {
  TextInk ink;
  int x0 = area.x + area.width, y0 = area.y + area.height, x1 = -1, y1 = -1;
  double sums[4] = {0, 0, 0, 0};
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const uint32_t pixel = image.argb[static_cast<size_t>(y) * image.width + x];
      const int amount = Ink(pixel, background);
      ink.total += amount;
      if (amount >= 128) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
      if (amount >= 224) {
        for (int c = 0; c < 4; ++c) sums[c] += Channel(pixel, 8 * c);
        ++ink.solidCount;
      }
    }
  }
  if (x1 >= 0) ink.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  for (int c = 0; ink.solidCount > 0 && c < 4; ++c) {
    ink.solid |= static_cast<uint32_t>(std::lround(sums[c] / ink.solidCount)) << (8 * c);
  }
  return ink;
}

std::string Describe(const PixelRect& r) {
  std::ostringstream out;
  out << r.width << "x" << r.height << " at (" << r.x << "," << r.y << ")";
  return out.str();
}

// The physical pixels a text run's glyphs ink, clamped to the image: from
// its left end to a little past its measured width (a run may be set a
// little wider than measured), from the accents over lower-case letters
// (0.85 em above the baseline) to the descenders (0.3 em below). The lines
// of a paragraph are closer than a whole line box, so taking less keeps the
// descenders of the line above and the accents of the line below out.
PixelRect TextArea(const toolkit::paint::TextRun& run, double scale) {
  const double left = run.x - 1, right = run.x + run.width + 3;
  const double top = run.baseline - 0.85 * run.size, bottom = run.baseline + 0.3 * run.size;
  const int x0 = std::max(0, static_cast<int>(std::floor(left * scale)));
  const int y0 = std::max(0, static_cast<int>(std::floor(top * scale)));
  const int x1 = std::min(static_cast<int>(kViewWidth * scale),
                          static_cast<int>(std::ceil(right * scale)));
  const int y1 = std::min(static_cast<int>(kViewHeight * scale),
                          static_cast<int>(std::ceil(bottom * scale)));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Compares one text run's ink in `actual` with the golden's; empty when
// they agree, otherwise why not.
std::string CompareText(const golden::Pixels& actual, const golden::Pixels& expected,
                        const toolkit::paint::TextRun& run, double scale) {
  const PixelRect area = TextArea(run, scale);
  if (area.empty()) return {};
  // The background is what the golden shows at the area's top-left corner,
  // which no glyph reaches.
  const uint32_t background = expected.argb[static_cast<size_t>(area.y) * expected.width + area.x];
  const TextInk want = MeasureInk(expected, area, background);
  const TextInk got = MeasureInk(actual, area, background);
  std::ostringstream why;
  auto moved = [](int a, int b, double slack) { return std::abs(a - b) > slack; };
  if (want.box.empty() != got.box.empty() || moved(got.box.x, want.box.x, kTextEdgeSlack) ||
      moved(got.box.y, want.box.y, kTextEdgeSlack) ||
      moved(got.box.y + got.box.height, want.box.y + want.box.height, kTextEdgeSlack) ||
      moved(got.box.x + got.box.width, want.box.x + want.box.width,
            kTextRightEdgeSlack * scale)) {
    why << "its ink covers " << Describe(got.box) << ", the golden's " << Describe(want.box)
        << "; ";
  }
  if (std::abs(got.total - want.total) > kTextInkSlack * want.total) {
    why << "it has " << std::lround(got.total / 255) << " pixels' worth of ink, the golden "
        << std::lround(want.total / 255) << "; ";
  }
  if (want.solidCount > 0 &&
      (got.solidCount == 0 || Ink(got.solid, want.solid) > kTextColourTolerance)) {
    why << std::hex << "its colour is 0x" << got.solid << ", the golden's 0x" << want.solid
        << std::dec << "; ";
  }
  std::string text = why.str();
  return text.empty() ? text : "text \"" + run.text + "\": " + text;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const char* phase : {"starting", "loading", "ready", "offline", "failed", "runtimeMissing"}) {
    for (const char* language : {"en", "fr"}) {
      for (const char* dpi : {"96", "192"}) {
        names.push_back(std::string(language) + "_" + phase + "_" + dpi);
      }
    }
  }
  return names;
}

class GoldenFramesTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenFramesTest, PaintsAsTheGolden) {
  const std::string& name = GetParam();
  const std::string golden = std::string(GOLDEN_DIR) + "/" + name;
  const std::vector<uint8_t> bytes = golden::ReadDisplayList(golden + ".cvdl");
  ASSERT_FALSE(bytes.empty()) << "no display list " << golden << ".cvdl";
  toolkit::paint::DecodeResult decoded = toolkit::paint::Decode(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded.list) << name << ": " << decoded.error;
  const double scale = name.ends_with("_192") ? 2.0 : 1.0;
  // The logo's asset path is relative to the asset folder, which holds the
  // project's assets/ folder.
  toolkit::paint::Painter painter(
      toolkit::paint::PainterOptions{CORVENTA_SOURCE_DIR, "Material Icons"});
  painter.Paint(*decoded.list, static_cast<int>(kViewWidth * scale),
                static_cast<int>(kViewHeight * scale), scale);
  ASSERT_NE(painter.pixels(), nullptr);
  std::filesystem::create_directories(FRAMES_DIR);
  painter.WritePng(std::string(FRAMES_DIR) + "/" + name + ".png");

  golden::Pixels actual =
      golden::FromBuffer(painter.pixels(), painter.width(), painter.height(), painter.stride());
  golden::Pixels expected;
  ASSERT_TRUE(golden::Load(golden + ".png", expected)) << "no golden image " << golden << ".png";
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);

  // Text, run by run; then everything else, with the text areas taken from
  // the golden.
  golden::Pixels shapes = actual;
  for (const auto& operation : decoded.list->operations) {
    const auto* run = std::get_if<toolkit::paint::TextRun>(&operation);
    if (!run) continue;
    const std::string text = CompareText(actual, expected, *run, scale);
    EXPECT_TRUE(text.empty()) << name << ": " << text;
    const PixelRect area = TextArea(*run, scale);
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) {
        const size_t i = static_cast<size_t>(y) * actual.width + x;
        shapes.argb[i] = expected.argb[i];
      }
    }
  }
  golden::Comparison result = golden::CompareWithGolden(
      shapes, golden + ".png", GOLDEN_FAILURE_DIR, name + ".shapes", kShapeTolerance);
  EXPECT_TRUE(result.matches) << name << " (outside text): " << result.message;
}

INSTANTIATE_TEST_SUITE_P(EveryFrame, GoldenFramesTest, testing::ValuesIn(Names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
