// Text measurement and line breaking.
//
// Glyph advances and line heights come from the engine (EngineHost::
// MeasureText), which sets text with real fonts: layout, wrapping, hit areas
// and the painted pixels all follow that one measurement. A line is measured
// as the whole run the painter will draw, so kerning and shaping across word
// boundaries count.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/framework/geometry.h"
#include "platform/toolkit/ui_library_abi.h"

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

// The font every text is set in.
inline constexpr const char kTextFontFamily[] = "Roboto";

// What the engine is asked to measure (and later draws) for a style.
TextRunStyle ToRunStyle(const TextStyle& style);

// Advance of a UTF-8 string set on one line.
double MeasureText(EngineHost& host, std::string_view utf8, const TextStyle& style);

// Height of one line of the style's font, and where its baseline lies.
struct LineMetrics {
  double height = 0;
  double ascent = 0;
};
LineMetrics MeasureLine(EngineHost& host, const TextStyle& style);

// Breaks text into lines no wider than `maxWidth`: at every '\n', and
// between words where a line would be too wide. A word wider than the whole
// line is broken between characters. Spaces at a break are dropped.
std::vector<TextLine> BreakLines(EngineHost& host, std::string_view utf8, const TextStyle& style,
                                 double maxWidth);

// Splits UTF-8 into code points; invalid sequences become U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);

}  // namespace toolkit
