// UTF-16 <-> UTF-8 conversion with the Windows calling conventions.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

namespace {

// The measure-then-convert sequence callers use; nullopt when either call
// fails.
std::optional<std::string> ToUtf8(const std::u16string& text, DWORD flags) {
  // A null buffer with size 0 makes the call return the byte count needed.
  int size = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(size), '\0');
  int written = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                    out.data(), size, nullptr, nullptr);
  // The second call must write exactly the measured count; anything else counts as failure.
  if (written != size) return std::nullopt;
  return out;
}

TEST(WideCharToMultiByte, ConvertsValidTextAndRejectsUnpairedSurrogatesOnRequest) {
  struct Case {
    const char* name;
    std::u16string text;
    std::optional<std::string> strict;  // with WC_ERR_INVALID_CHARS
    std::string lenient;                // without flags
  };
  const Case cases[] = {
      {"ascii", u"abc", "abc", "abc"},
      {"two and three byte forms", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone high surrogate",
       u"a\xD800"
       u"b",
       std::nullopt,
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low surrogate", u"\xDC00", std::nullopt, "\xEF\xBF\xBD"},
      {"high surrogate at the end", u"ab\xDBFF", std::nullopt, "ab\xEF\xBF\xBD"},
      {"reversed pair", u"\xDE00\xD83D", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    // Strict conversion refuses each unpaired surrogate with ERROR_NO_UNICODE_TRANSLATION; without
    // flags each unpaired unit becomes the three-byte U+FFFD, so a reversed pair, whose low half
    // comes first and pairs with nothing, gives two replacements.
    EXPECT_EQ(ToUtf8(c.text, WC_ERR_INVALID_CHARS), c.strict);
    if (!c.strict) {
      EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
    EXPECT_EQ(ToUtf8(c.text, 0), c.lenient);
  }
}

TEST(WideCharToMultiByte, FollowsTheLengthAndBufferConventions) {
  // -1 reads through the terminator and counts it.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, nullptr, 0, nullptr, nullptr), 4);
  // The x filler shows that the terminator itself is written.
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  // Trace: h takes one byte, é two and the terminator one, so both the measure and the conversion
  // give 4.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, buffer, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(buffer, "h\xC3\xA9");

  struct Failure {
    const char* name;
    UINT codePage;
    DWORD flags;
    const WCHAR* text;
    int count;
    int bufferSize;
    const char* defaultChar;
    DWORD error;
  };
  // Trace for the first case: two units of "hé" need three bytes but the buffer holds two, so the
  // call fails with ERROR_INSUFFICIENT_BUFFER; a zero count, a null input, an unaccepted flag, a
  // default character with UTF-8 and a code page other than CP_UTF8 are each refused.
  const Failure failures[] = {
      {"buffer too small", CP_UTF8, 0, u"h\u00e9", 2, 2, nullptr, ERROR_INSUFFICIENT_BUFFER},
      {"empty input", CP_UTF8, 0, u"", 0, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"null input", CP_UTF8, 0, nullptr, 3, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"unknown flag", CP_UTF8, 0x1, u"a", 1, 0, nullptr, ERROR_INVALID_FLAGS},
      {"default char with UTF-8", CP_UTF8, 0, u"a", 1, 0, "?", ERROR_INVALID_PARAMETER},
      {"other code page", 1252, 0, u"a", 1, 0, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    SetLastError(0);
    // A buffer is passed only when bufferSize is non-zero, so the other cases are measuring calls.
    EXPECT_EQ(
        WideCharToMultiByte(f.codePage, f.flags, f.text, f.count, f.bufferSize ? buffer : nullptr,
                            f.bufferSize, f.defaultChar, nullptr),
        0);
    EXPECT_EQ(GetLastError(), f.error);
  }
}

TEST(MultiByteToWideChar, ConvertsAndRejectsInvalidUtf8OnRequest) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::u16string> strict;
    std::u16string lenient;
  };
  // Lenient output replaces bad input with U+FFFD, one per byte for the overlong, surrogate and
  // past-U+10FFFF forms, giving two, three and four, while the truncated sequence gives one.
  const Case cases[] = {
      {"valid", "caf\xC3\xA9 \xF0\x9F\x98\x80", u"caf\u00e9 \xD83D\xDE00",
       u"caf\u00e9 \xD83D\xDE00"},
      {"stray continuation byte", "a\x80", std::nullopt, u"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", std::nullopt, u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated sequence", "\xE2\x82", std::nullopt, u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs strict and then lenient, each as a measure followed by a conversion into
    // exactly that size.
    for (DWORD flags : {MB_ERR_INVALID_CHARS, DWORD{0}}) {
      SetLastError(0);
      int count = static_cast<int>(c.bytes.size());
      int size = MultiByteToWideChar(CP_UTF8, flags, c.bytes.data(), count, nullptr, 0);
      std::optional<std::u16string> out;
      if (size > 0) {
        std::u16string text(static_cast<size_t>(size), u'\0');
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, c.bytes.data(), count, text.data(), size),
                  size);
        out = text;
      }
      if (flags) {
        EXPECT_EQ(out, c.strict);
        if (!c.strict) {
          EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        }
      } else {
        EXPECT_EQ(out, c.lenient);
      }
    }
  }
}

TEST(Wcsnlen, StopsAtTheTerminatorOrTheLimit) {
  std::u16string longText(UNICODE_STRING_MAX_CHARS + 10, u'a');
  EXPECT_EQ(UNICODE_STRING_MAX_CHARS, 32767u);
  // For a longer string the result is the limit, not the real length.
  EXPECT_EQ(wcsnlen(longText.c_str(), UNICODE_STRING_MAX_CHARS), 32767u);
  EXPECT_EQ(wcsnlen(u"abc", UNICODE_STRING_MAX_CHARS), 3u);
  EXPECT_EQ(wcsnlen(u"", UNICODE_STRING_MAX_CHARS), 0u);
  // A cut between the halves of a pair leaves an unpaired surrogate, which
  // the strict conversion then refuses.
  std::u16string pairAtTheLimit(32766, u'a');
  pairAtTheLimit += u"\xD83D\xDE00";
  // Trace: 32766 units of 'a' plus a pair; the cut at 32767 keeps the high half and drops the low
  // one, so the strict measuring call returns 0.
  size_t cut = wcsnlen(pairAtTheLimit.c_str(), UNICODE_STRING_MAX_CHARS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, pairAtTheLimit.c_str(),
                                static_cast<int>(cut), nullptr, 0, nullptr, nullptr),
            0);
}

}  // namespace
