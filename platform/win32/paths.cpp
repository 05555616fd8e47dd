/*
 * Converts paths between UTF-16 and UTF-8: Utf8FromUtf16 joins surrogate pairs and replaces lone
 * surrogates with U+FFFD, NativePath also turns backslashes into slashes, and WidePath decodes
 * UTF-8 by its lead byte and re-encodes code points above U+FFFF as surrogate pairs.
 */
#include "platform/win32/paths.h"

namespace platform {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf8FromUtf16(std::u16string_view in) {
  std::string out;
  // Each UTF-16 unit yields at least one byte.
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      // For example, D83D DC00 gives 0x10000 + (0x3D << 10) + 0 = 0x1F400.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string NativePath(std::u16string_view windowsPath) {
  std::string out = Utf8FromUtf16(windowsPath);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::u16string WidePath(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    // A byte that is not a valid lead, or a lead without enough bytes left, yields U+FFFD and
    // consumes one byte.
    char32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < in.size()) {
      c = ((b & 0x1F) << 6) | (in[i + 1] & 0x3F);
      len = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < in.size()) {
      c = ((b & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F);
      len = 3;
    } else if ((b & 0xF8) == 0xF0 && i + 3 < in.size()) {
      c = ((b & 0x07) << 18) | ((in[i + 1] & 0x3F) << 12) | ((in[i + 2] & 0x3F) << 6) |
          (in[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    // For example, 0x1F400 less 0x10000 is 0xF400, giving 0xD83D then 0xDC00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace platform
