// Text measurement and line breaking.
//
// Until a renderer with real fonts exists, glyph advances come from a table
// of typical proportions of a sans-serif face. Layout, wrapping and hit
// areas all follow this one measurement, so they agree with each other.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/framework/geometry.h"

namespace toolkit {

enum class FontWeight { w400 = 400, w500 = 500, w600 = 600, w700 = 700 };

struct TextStyle {
  TextStyle(double size = 14, FontWeight weight = FontWeight::w400,
            std::optional<Color> textColor = std::nullopt)
      : fontSize(size), fontWeight(weight), color(textColor) {}

  double fontSize = 14;
  FontWeight fontWeight = FontWeight::w400;
  std::optional<Color> color;  // the theme's text colour when unset
};

struct TextLine {
  std::string text;  // UTF-8, without the break and without trailing spaces
  double width = 0;
};

// Advance of a UTF-8 string on one line (invalid bytes count as U+FFFD).
double MeasureText(std::string_view utf8, const TextStyle& style);
double LineHeight(const TextStyle& style);

// Breaks text into lines no wider than `maxWidth`: at every '\n', and
// between words where a line would be too wide. A word wider than the whole
// line is broken between characters. Spaces at a break are dropped.
std::vector<TextLine> BreakLines(std::string_view utf8, const TextStyle& style, double maxWidth);

// Splits UTF-8 into code points; invalid sequences become U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);

}  // namespace toolkit
