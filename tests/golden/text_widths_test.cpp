// The toolbar's and panels' texts measured by this platform's text engine
// against the widths pango measured when the golden frames were made (the
// `width` of each text run in the committed display lists, see
// golden_shell_test.cpp): the same fonts must set the same strings at
// nearly the same width, or a layout made on one platform would cut or
// move labels on the other.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>

#include "platform/toolkit/paint/display_list.h"
#include "platform/toolkit/paint/text_measure.h"
#include "tests/golden/golden_image.h"

namespace {

TEST(TextWidthsTest, EveryTextOfTheGoldenFramesMeasuresAsOnLinux) {
  std::set<std::tuple<std::string, float, int>> seen;
  int measured = 0;
  for (const char* language : {"en", "fr"}) {
    for (const char* phase : {"starting", "ready", "offline", "failed", "runtimeMissing"}) {
      const std::string name = std::string(language) + "_" + phase + "_96";
      const std::vector<uint8_t> bytes =
          golden::ReadDisplayList(std::string(GOLDEN_DIR) + "/" + name + ".cvdl");
      ASSERT_FALSE(bytes.empty()) << "no display list " << name << ".cvdl in " << GOLDEN_DIR;
      auto decoded = toolkit::paint::Decode(bytes.data(), bytes.size());
      ASSERT_TRUE(decoded.list) << name << ": " << decoded.error;
      for (const auto& operation : decoded.list->operations) {
        const auto* run = std::get_if<toolkit::paint::TextRun>(&operation);
        if (!run || !seen.emplace(run->text, run->size, run->weight).second) continue;
        toolkit::TextRunStyle style;
        style.family = run->family;
        style.fontSize = run->size;
        style.fontWeight = run->weight;
        const double width = toolkit::paint::TextMeasurer::Shared().Measure(run->text, style).width;
        ++measured;
        // Same font files, same design advances: what differs is pair
        // kerning. Wine 8's DirectWrite applies only part of Roboto's (it
        // misses "r." and "Te", about a pixel each at 16 px), which makes
        // these strings up to 1.83 px (0.5 %) wider than pango sets them.
        // A wrong size or a wrong font moves them by several per cent.
        EXPECT_NEAR(width, run->width, std::max(1.5, 0.006 * run->width))
            << "\"" << run->text << "\" at " << run->size << " px, weight " << run->weight;
      }
    }
  }
  EXPECT_GE(measured, 10) << "the frames hold the toolbar's and panels' texts";
}

}  // namespace
