#include "platform/toolkit/framework/text_layout.h"

namespace toolkit {
namespace {

constexpr double kEpsilon = 1e-9;

// Advance of one character, in ems.
double Advance(char32_t c) {
  switch (c) {
    case ' ':
    case 'i':
    case 'j':
    case 'l':
    case 'I':
    case '.':
    case ',':
    case '\'':
    case ':':
    case ';':
    case '!':
    case '|':
    case U'\u2019':
      return 0.25;
    case 'f':
    case 't':
    case 'r':
      return 0.33;
    case 'm':
    case 'w':
      return 0.8;
    case 'M':
    case 'W':
      return 0.9;
    case U'\u2026':
      return 0.9;
    default:
      break;
  }
  if (c >= 'A' && c <= 'Z') return 0.65;
  if (c >= '0' && c <= '9') return 0.55;
  if (c >= 0x2E80) return 1.0;  // CJK and other full-width scripts
  return 0.52;
}

double Scale(const TextStyle& style) {
  double weightFactor = static_cast<int>(style.fontWeight) >= 600 ? 1.07 : 1.0;
  return style.fontSize * weightFactor;
}

double Measure(std::u32string_view text, const TextStyle& style) {
  double ems = 0;
  for (char32_t c : text) ems += Advance(c);
  return ems * Scale(style);
}

bool IsSpace(char32_t c) {
  return c == ' ' || c == '\t';
}

std::u32string_view TrimTrailingSpaces(std::u32string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

void BreakParagraph(std::u32string_view paragraph, const TextStyle& style, double maxWidth,
                    std::vector<TextLine>& lines) {
  // The line so far, its width with its trailing spaces, and without them.
  std::u32string line;
  double width = 0;
  double inkWidth = 0;
  auto flush = [&] {
    lines.push_back({EncodeUtf8(TrimTrailingSpaces(line)), inkWidth});
    line.clear();
    width = inkWidth = 0;
  };
  size_t i = 0;
  while (i < paragraph.size()) {
    // One word and the spaces that follow it.
    size_t wordEnd = i;
    while (wordEnd < paragraph.size() && !IsSpace(paragraph[wordEnd])) ++wordEnd;
    size_t spaceEnd = wordEnd;
    while (spaceEnd < paragraph.size() && IsSpace(paragraph[spaceEnd])) ++spaceEnd;
    std::u32string_view word = paragraph.substr(i, wordEnd - i);
    std::u32string_view spaces = paragraph.substr(wordEnd, spaceEnd - wordEnd);
    i = spaceEnd;

    const double wordWidth = Measure(word, style);
    if (!line.empty() && width + wordWidth > maxWidth + kEpsilon) flush();
    if (line.empty() && wordWidth > maxWidth + kEpsilon) {
      // Too long for any line: as many characters as fit (at least one) each.
      for (char32_t c : word) {
        const double advance = Advance(c) * Scale(style);
        if (!line.empty() && width + advance > maxWidth + kEpsilon) flush();
        line.push_back(c);
        width += advance;
      }
    } else {
      line.append(word);
      width += wordWidth;
    }
    inkWidth = width;
    line.append(spaces);
    width += Measure(spaces, style);
  }
  flush();
}

}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    int length = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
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
      ++i;
    }
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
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

double MeasureText(std::string_view utf8, const TextStyle& style) {
  return Measure(DecodeUtf8(utf8), style);
}

double LineHeight(const TextStyle& style) {
  return style.fontSize * 1.4;
}

std::vector<TextLine> BreakLines(std::string_view utf8, const TextStyle& style, double maxWidth) {
  std::u32string text = DecodeUtf8(utf8);
  std::vector<TextLine> lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find(U'\n', start);
    std::u32string_view paragraph =
        std::u32string_view(text).substr(start, end == std::u32string::npos ? end : end - start);
    BreakParagraph(paragraph, style, maxWidth, lines);
    if (end == std::u32string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace toolkit
