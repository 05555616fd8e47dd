// UTF-16 <-> UTF-8 conversion and wide string length.
#include <climits>
#include <optional>
#include <string>

#include "platform/win32/paths.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

using platform::AppendUtf8;

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// Decodes one UTF-8 sequence at `in[i]`, advancing `i`. Returns nothing for an
// invalid sequence (overlong forms, surrogates, values past U+10FFFF,
// truncated or stray bytes); `i` then moves past the longest prefix that
// could have started a valid sequence, at least one byte, so each invalid
// part becomes one replacement character.
std::optional<char32_t> DecodeUtf8(const unsigned char* in, size_t size, size_t& i) {
  unsigned char b = in[i];
  if (b < 0x80) {
    ++i;
    return b;
  }
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;   // no overlong forms
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    ++i;
    return std::nullopt;
  }
  char32_t c = b & (0xFF >> (length + 1));
  for (size_t j = 1; j < length; ++j) {
    unsigned char next = i + j < size ? in[i + j] : 0;
    bool ok = j == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
    if (i + j >= size || !ok) {
      i += j;
      return std::nullopt;
    }
    c = (c << 6) | (next & 0x3F);
  }
  i += length;
  return c;
}

// Length of the input: -1 means up to and including the terminator.
bool InputLength(int count, size_t& length, const void* text, size_t (*measure)(const void*)) {
  if (!text || count == 0 || count < -1) return false;
  length = count == -1 ? measure(text) + 1 : static_cast<size_t>(count);
  return true;
}

size_t MeasureWide(const void* text) {
  const char16_t* p = static_cast<const char16_t*>(text);
  size_t n = 0;
  while (p[n]) ++n;
  return n;
}

size_t MeasureNarrow(const void* text) {
  const char* p = static_cast<const char*>(text);
  size_t n = 0;
  while (p[n]) ++n;
  return n;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wideChar, int cchWideChar,
                        LPSTR multiByte, int cbMultiByte, LPCCH defaultChar,
                        LPBOOL usedDefaultChar) {
  // UTF-8 is the one code page here; it takes no default character.
  if (codePage != CP_UTF8 || defaultChar || usedDefaultChar || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !multiByte)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~WC_ERR_INVALID_CHARS) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t length = 0;
  if (!InputLength(cchWideChar, length, wideChar, MeasureWide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t c = wideChar[i];
    if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(wideChar[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wideChar[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  if (out.size() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbMultiByte)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  out.copy(multiByte, out.size());
  return static_cast<int>(out.size());
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int cbMultiByte,
                        LPWSTR wideChar, int cchWideChar) {
  if (codePage != CP_UTF8 || cchWideChar < 0 || (cchWideChar > 0 && !wideChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t length = 0;
  if (!InputLength(cbMultiByte, length, multiByte, MeasureNarrow)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(multiByte);
  std::u16string out;
  out.reserve(length);
  for (size_t i = 0; i < length;) {
    std::optional<char32_t> c = DecodeUtf8(in, length, i);
    if (!c) {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      c = kReplacement;
    }
    AppendUtf16(out, *c);
  }
  if (out.size() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cchWideChar)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  out.copy(wideChar, out.size());
  return static_cast<int>(out.size());
}

size_t wcsnlen(const char16_t* text, size_t maxCount) {
  size_t n = 0;
  while (n < maxCount && text[n]) ++n;
  return n;
}

namespace platform {

std::u16string WideFromProcessBytes(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    // ED A0..BF xx is a surrogate in its three-byte form: keep it, so a lone
    // surrogate can reach the program through argv.
    if (in[i] == 0xED && i + 2 < bytes.size() && (in[i + 1] & 0xE0) == 0xA0 &&
        (in[i + 2] & 0xC0) == 0x80) {
      out += static_cast<char16_t>(0xD000 | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F));
      i += 3;
      continue;
    }
    std::optional<char32_t> c = DecodeUtf8(in, bytes.size(), i);
    AppendUtf16(out, c.value_or(kReplacement));
  }
  return out;
}

}  // namespace platform
