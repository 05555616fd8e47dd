// Windows only: text is measured in the fonts of the data folder beside the
// executable, never in whatever the system has installed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/toolkit/paint/directwrite_text.h"
#include "platform/toolkit/paint/text_measure.h"

namespace toolkit::paint {
namespace {

TextRunStyle Style(const std::string& family, double size, int weight) {
  TextRunStyle style;
  style.family = family;
  style.fontSize = size;
  style.fontWeight = weight;
  return style;
}

TEST(TextMeasureWindowsTest, FontsComeFromTheDataFolderAndAreReadAgainOnReload) {
  const std::wstring dataFonts = FontFolder();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dataFonts) / L"Roboto-Bold.ttf"))
      << "the fonts are copied beside the test executable, as beside corventa.exe";
  TextMeasurer measurer;
  const TextRunStyle bold = Style("Roboto", 18, 700);
  const TextMetrics withFonts = measurer.Measure("Corventa", bold);
  // Roboto Bold's advances (as pango sets them on Linux: 73.23), and its
  // line box from the hhea table, as pango's (21.09 high, baseline 16.70
  // down), not DirectWrite's taller Windows metrics (23.74 and 18.86).
  EXPECT_NEAR(withFonts.width, 73.2, 0.2);
  EXPECT_NEAR(withFonts.lineHeight, 21.094, 0.001);
  EXPECT_NEAR(withFonts.ascent, 16.699, 0.001);
  // Regular and Medium are faces of their own (pango: 72.01 and 72.69).
  EXPECT_NEAR(measurer.Measure("Corventa", Style("Roboto", 18, 400)).width, 72.0, 0.2);
  EXPECT_NEAR(measurer.Measure("Corventa", Style("Roboto", 18, 500)).width, 72.7, 0.2);

  // An empty folder: said on standard error, and nothing the system has
  // stands in silently.
  const std::filesystem::path empty = std::filesystem::path(testing::TempDir()) / "no-fonts";
  std::filesystem::create_directories(empty);
  SetFontFolder(empty.wstring());
  testing::internal::CaptureStderr();
  measurer.ReloadFonts();
  const TextMetrics without = measurer.Measure("Corventa", bold);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no fonts in"), std::string::npos) << err;
  EXPECT_NE(err.find("\"Roboto\" is not in"), std::string::npos) << err;
  EXPECT_TRUE(std::isfinite(without.width) && without.width >= 0);

  // Back to the data folder: the same measurements as before.
  SetFontFolder(dataFonts);
  measurer.ReloadFonts();
  EXPECT_EQ(measurer.Measure("Corventa", bold).width, withFonts.width);
  std::filesystem::remove(empty);
}

TEST(TextMeasureWindowsTest, IconNamesAreSetAsOneLigatureGlyph) {
  TextMeasurer measurer;
  const TextRunStyle icons = Style("Material Icons", 24, 400);
  // One 24-pixel glyph, whatever the length of its name.
  EXPECT_NEAR(measurer.Measure("refresh", icons).width, 24, 0.01);
  EXPECT_NEAR(measurer.Measure("cleaning_services", icons).width, 24, 0.01);
}

}  // namespace
}  // namespace toolkit::paint
