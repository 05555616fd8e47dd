#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/toolkit/framework/testing/fake_engine_host.h"
#include "platform/toolkit/framework/text_layout.h"

namespace toolkit {
namespace {

std::string Join(const std::vector<TextLine>& lines) {
  std::string out;
  for (const auto& line : lines) out += line.text + "|";
  return out;
}

// Measures with the engine's fonts, as widget tests do.
class TextLayoutTest : public ::testing::Test {
 protected:
  double Measure(std::string_view text, const TextStyle& style) {
    return MeasureText(host, text, style);
  }
  std::vector<TextLine> Break(std::string_view text, const TextStyle& style, double width) {
    return BreakLines(host, text, style, width);
  }
  testing::FakeEngineHost host;
};

TEST_F(TextLayoutTest, WrapsBetweenWordsWithinTheWidth) {
  TextStyle style(16);
  const std::string text = "Corventa could not start. Try again or open Corventa in your browser.";
  const double full = Measure(text, style);
  for (double width : {full, full * 0.75, full / 2, full / 3, full / 5}) {
    SCOPED_TRACE(width);
    auto lines = Break(text, style, width);
    std::string rejoined;
    for (const auto& line : lines) {
      EXPECT_LE(line.width, width + 1e-6) << line.text;
      EXPECT_NEAR(line.width, Measure(line.text, style), 1e-6);
      EXPECT_FALSE(line.text.empty());
      EXPECT_NE(line.text.back(), ' ');
      rejoined += (rejoined.empty() ? "" : " ") + line.text;
    }
    // Only the spaces at the breaks are dropped.
    EXPECT_EQ(rejoined, text);
    if (width < full) {
      EXPECT_GT(lines.size(), 1u);
    }
  }
  EXPECT_EQ(Break(text, style, full).size(), 1u);
}

TEST_F(TextLayoutTest, LineBreaksAlwaysStartANewLine) {
  TextStyle style;
  EXPECT_EQ(Join(Break("one two\nthree", style, kInfinity)), "one two|three|");
  EXPECT_EQ(Join(Break("a\n\nb\n", style, kInfinity)), "a||b||");
}

TEST_F(TextLayoutTest, AWordWiderThanTheLineIsBrokenBetweenCharacters) {
  TextStyle style(10);
  // Room for three W and a bit: the long word goes three letters a line, and
  // "cd" still joins its last piece.
  const double width = Measure("WWW", style) + 1;
  auto lines = Break("ab WWWWWWWWWW cd", style, width);
  for (const auto& line : lines) EXPECT_LE(line.width, width + 1e-6) << line.text;
  EXPECT_EQ(Join(lines), "ab|WWW|WWW|WWW|W cd|");
  // Even a width too small for one character makes progress.
  EXPECT_EQ(Break("WW", style, 1).size(), 2u);
}

TEST_F(TextLayoutTest, MeasuresWithTheFontsMetrics) {
  // Roboto: a line is about 1.17 em high and narrow letters are narrower.
  for (double size : {12.0, 16.0, 18.0}) {
    LineMetrics line = MeasureLine(host, TextStyle(size));
    EXPECT_NEAR(line.height / size, 1.17, 0.03) << size;
    EXPECT_GT(line.ascent, line.height * 0.7);
    EXPECT_LT(line.ascent, line.height);
  }
  TextStyle style(16);
  EXPECT_LT(Measure("iiii", style), Measure("MMMM", style) / 2);
  // Bold is wider than regular, and twice the size twice as wide.
  EXPECT_GT(Measure("Corventa", TextStyle(16, FontWeight::w700)), Measure("Corventa", style));
  EXPECT_NEAR(Measure("Corventa", TextStyle(32)), 2 * Measure("Corventa", style), 0.05);
  EXPECT_EQ(Measure("", style), 0);
}

TEST_F(TextLayoutTest, FrenchAccentsApostropheAndEllipsisAreSingleGlyphs) {
  TextStyle style(16);
  // Precomposed "é" is one glyph about as wide as "e" (not "e" plus a mark
  // set beside it), the typographic apostrophe is narrow and the ellipsis
  // is one glyph narrower than three full stops set apart.
  EXPECT_NEAR(Measure("\u00e9", style), Measure("e", style), 0.5);
  EXPECT_LT(Measure("\u2019", style), Measure("n", style));
  EXPECT_GT(Measure("\u2019", style), 0);
  EXPECT_GT(Measure("\u2026", style), Measure(".", style));
  EXPECT_LE(Measure("\u2026", style), Measure("...", style) + 0.5);
  // A French message wraps only at spaces: "n’a" and "Réessayez" stay whole.
  const std::string text =
      "Corventa n\u2019a pas pu d\u00e9marrer. R\u00e9essayez ou ouvrez Corventa dans votre "
      "navigateur.";
  for (double width : {150.0, 200.0, 272.0, 432.0}) {
    auto lines = Break(text, style, width);
    std::string rejoined;
    for (const auto& line : lines) {
      EXPECT_LE(line.width, width + 1e-6) << line.text;
      rejoined += (rejoined.empty() ? "" : " ") + line.text;
    }
    EXPECT_EQ(rejoined, text) << width;
  }
}

TEST_F(TextLayoutTest, AMissingFontFallsBackWithOneWarning) {
  TextRunStyle missing;
  missing.family = "Corventa No Such Family";
  ::testing::internal::CaptureStderr();
  TextMetrics first = host.MeasureText("Retry", missing);
  missing.fontSize = 20;
  TextMetrics second = host.MeasureText("Connecting", missing);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Something stands in: the text still has a size.
  EXPECT_GT(first.width, 0);
  EXPECT_GT(second.lineHeight, first.lineHeight);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("Corventa No Such Family"), std::string::npos) << err;
}

TEST(TextUtf8Test, DecodesCharactersNotBytes) {
  EXPECT_EQ(DecodeUtf8("Pr\u00e9c\u00e9dent\u2026").size(), 10u);
  // Broken sequences decode as replacement characters, one per bad byte.
  EXPECT_EQ(DecodeUtf8("a\xC3"), (std::u32string{U'a', U'\uFFFD'}));
  EXPECT_EQ(DecodeUtf8("\xE0\x80\x80"), (std::u32string(3, U'\uFFFD')));  // overlong
  EXPECT_EQ(EncodeUtf8(DecodeUtf8("R\u00e9essayer \u2019")), "R\u00e9essayer \u2019");
}

}  // namespace
}  // namespace toolkit
