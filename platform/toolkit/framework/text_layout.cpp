/*
 * Breaks UTF-8 text into lines using widths that the engine measures. BreakLines decodes the text
 * to code points, splits it at each newline and feeds each paragraph to one LineBreaker, which
 * appends TextLine entries to a shared vector. The breaker grows a line word by word, measuring
 * the whole candidate line with its trailing spaces trimmed, and flushes when the next word would
 * not fit. Every measurement goes through ToRunStyle, so layout uses the same run style the engine
 * is asked about.
 */
#include "platform/toolkit/framework/text_layout.h"

namespace toolkit {
namespace {

// Slack for floating-point rounding, so a line that measures exactly maxWidth still fits.
constexpr double kEpsilon = 1e-9;

bool IsSpace(char32_t c) {
  // Only space and tab count as spaces; any other character stays inside a word.
  return c == ' ' || c == '\t';
}

std::u32string_view TrimTrailingSpaces(std::u32string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

class LineBreaker {
 public:
  LineBreaker(EngineHost& host, const TextStyle& style, double maxWidth,
              std::vector<TextLine>& lines)
      : host_(host), style_(ToRunStyle(style)), maxWidth_(maxWidth), lines_(lines) {}

  void Paragraph(std::u32string_view paragraph) {
    // Each paragraph starts from an empty line, and the final Flush always emits a line, so an
    // empty paragraph yields one empty TextLine.
    line_.clear();
    size_t i = 0;
    while (i < paragraph.size()) {
      // One word and the spaces that follow it.
      size_t wordEnd = i;
      while (wordEnd < paragraph.size() && !IsSpace(paragraph[wordEnd])) ++wordEnd;
      size_t spaceEnd = wordEnd;
      while (spaceEnd < paragraph.size() && IsSpace(paragraph[spaceEnd])) ++spaceEnd;
      AddWord(paragraph.substr(i, wordEnd - i));
      line_.append(paragraph.substr(wordEnd, spaceEnd - wordEnd));
      i = spaceEnd;
    }
    Flush();
  }

 private:
  double Width(std::u32string_view text) {
    // Trailing spaces do not count toward the width, so spaces at the end of a line never push it
    // over maxWidth.
    return host_.MeasureText(EncodeUtf8(TrimTrailingSpaces(text)), style_).width;
  }
  bool Fits(std::u32string_view text) { return Width(text) <= maxWidth_ + kEpsilon; }

  void AddWord(std::u32string_view word) {
    if (word.empty()) return;
    std::u32string candidate = line_;
    candidate.append(word);
    // Example: with maxWidth 100, the line "Hello " plus "world" is kept if it measures 95. If it
    // measures 110, the line is flushed and "world" starts the next one.
    if (Fits(candidate)) {
      line_ = std::move(candidate);
      return;
    }
    // A line that holds only spaces is not flushed, so no blank line is emitted before the word.
    if (!TrimTrailingSpaces(line_).empty()) Flush();
    if (Fits(word)) {
      line_.assign(word);
      return;
    }
    // Too long for any line: as many characters as fit (at least one) each.
    for (char32_t c : word) {
      candidate = line_;
      candidate.push_back(c);
      // The first character on a line is taken even when it alone is too wide, so every line holds
      // at least one character and the loop always moves on.
      if (!line_.empty() && !Fits(candidate)) {
        Flush();
        candidate.assign(1, c);
      }
      line_ = std::move(candidate);
    }
  }

  void Flush() {
    std::u32string_view text = TrimTrailingSpaces(line_);
    // An empty line is not measured and gets width zero.
    lines_.push_back({EncodeUtf8(text), text.empty() ? 0.0 : Width(text)});
    line_.clear();
  }

  EngineHost& host_;
  TextRunStyle style_;
  double maxWidth_;
  std::vector<TextLine>& lines_;
  std::u32string line_;  // the line so far, with its trailing spaces
};

}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the sequence length. A continuation byte or any byte
    // from 0xF8 up gives 0, which is invalid.
    int length = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    // Keeps only the payload bits of the lead byte; the loop below shifts in six bits from each
    // continuation byte.
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the input is invalid.
    bool valid = length > 0 && i + length <= s.size();
    for (int k = 1; valid && k < length; ++k) {
      auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      c = (c << 6) | (cont & 0x3F);
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    if (valid) {
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = c >= kMin[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    }
    if (valid) {
      out.push_back(c);
      i += length;
    } else {
      out.push_back(U'\uFFFD');
      // Only one byte is skipped on error, so the bytes after a bad lead are read again as
      // sequences of their own: E2 41 yields U+FFFD and then 'A'.
      ++i;
    }
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    // Picks the byte count by range without validating; output of DecodeUtf8 is always in range,
    // because it replaces invalid values with U+FFFD.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

TextRunStyle ToRunStyle(const TextStyle& style) {
  TextRunStyle run;
  // Only size and weight carry over; colour is not measured, and the family is always
  // kTextFontFamily.
  run.family = kTextFontFamily;
  run.fontSize = style.fontSize;
  run.fontWeight = static_cast<int>(style.fontWeight);
  return run;
}

double MeasureText(EngineHost& host, std::string_view utf8, const TextStyle& style) {
  return host.MeasureText(utf8, ToRunStyle(style)).width;
}

LineMetrics MeasureLine(EngineHost& host, const TextStyle& style) {
  // Measures the empty string, because only the font's line height and ascent are wanted.
  TextMetrics metrics = host.MeasureText("", ToRunStyle(style));
  return {metrics.lineHeight, metrics.ascent};
}

std::vector<TextLine> BreakLines(EngineHost& host, std::string_view utf8, const TextStyle& style,
                                 double maxWidth) {
  std::u32string text = DecodeUtf8(utf8);
  std::vector<TextLine> lines;
  LineBreaker breaker(host, style, maxWidth, lines);
  size_t start = 0;
  while (true) {
    size_t end = text.find(U'\n', start);
    std::u32string_view paragraph =
        std::u32string_view(text).substr(start, end == std::u32string::npos ? end : end - start);
    breaker.Paragraph(paragraph);
    if (end == std::u32string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace toolkit
