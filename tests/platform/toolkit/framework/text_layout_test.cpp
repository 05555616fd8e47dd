#include <gtest/gtest.h>

#include <string>

#include "platform/toolkit/framework/text_layout.h"

namespace toolkit {
namespace {

std::string Join(const std::vector<TextLine>& lines) {
  std::string out;
  for (const auto& line : lines) out += line.text + "|";
  return out;
}

TEST(TextLayoutTest, WrapsBetweenWordsWithinTheWidth) {
  TextStyle style(16);
  const std::string text = "Corventa could not start. Try again or open Corventa in your browser.";
  const double full = MeasureText(text, style);
  for (double width : {full, full * 0.75, full / 2, full / 3, full / 5}) {
    SCOPED_TRACE(width);
    auto lines = BreakLines(text, style, width);
    std::string rejoined;
    for (const auto& line : lines) {
      EXPECT_LE(line.width, width + 1e-6) << line.text;
      EXPECT_NEAR(line.width, MeasureText(line.text, style), 1e-6);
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
  EXPECT_EQ(BreakLines(text, style, full).size(), 1u);
}

TEST(TextLayoutTest, LineBreaksAlwaysStartANewLine) {
  TextStyle style;
  EXPECT_EQ(Join(BreakLines("one two\nthree", style, kInfinity)), "one two|three|");
  EXPECT_EQ(Join(BreakLines("a\n\nb\n", style, kInfinity)), "a||b||");
}

TEST(TextLayoutTest, AWordWiderThanTheLineIsBrokenBetweenCharacters) {
  TextStyle style(10);
  auto lines = BreakLines("ab WWWWWWWWWW cd", style, 30);
  for (const auto& line : lines) EXPECT_LE(line.width, 30 + 1e-6) << line.text;
  EXPECT_EQ(Join(lines), "ab|WWW|WWW|WWW|W cd|");
  // Even a width too small for one character makes progress.
  EXPECT_EQ(BreakLines("WW", style, 1).size(), 2u);
}

TEST(TextLayoutTest, MeasuresCharactersNotBytes) {
  TextStyle style;
  // "é" is two bytes in UTF-8 but one character, as wide as "e".
  EXPECT_DOUBLE_EQ(MeasureText("\u00e9", style), MeasureText("e", style));
  EXPECT_EQ(DecodeUtf8("Pr\u00e9c\u00e9dent\u2026").size(), 10u);
  // Broken sequences decode as replacement characters, one per bad byte.
  EXPECT_EQ(DecodeUtf8("a\xC3"), (std::u32string{U'a', U'\uFFFD'}));
  EXPECT_EQ(DecodeUtf8("\xE0\x80\x80"), (std::u32string(3, U'\uFFFD')));  // overlong
  EXPECT_EQ(EncodeUtf8(DecodeUtf8("R\u00e9essayer \u2019")), "R\u00e9essayer \u2019");
}

}  // namespace
}  // namespace toolkit
