// The process command line and its splitting by the Windows rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/desktop_control.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

namespace {

using Args = std::vector<std::u16string>;

// Splits through the real call and copies the arguments out; an empty result means the call
// failed.
Args Split(const std::u16string& line) {
  // -1 makes it visible whether the call wrote the count.
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  Args out;
  if (!argv) return out;
  for (int i = 0; i < count; ++i) out.push_back(argv[i]);
  // The array ends with a null entry after the last argument, and LocalFree returns null on
  // success.
  EXPECT_EQ(argv[count], nullptr);
  EXPECT_EQ(LocalFree(argv), nullptr);
  return out;
}

// Trace for the odd case: a, three backslashes, a quote and b become a, one backslash, a quote and
// b, since the pair gives one backslash and the odd one makes the quote literal; with four
// backslashes the pair halves to two and the quote opens a quoted part running to the next quote.
TEST(CommandLineToArgvW, SplitsByTheWindowsRules) {
  struct Case {
    const char* name;
    std::u16string line;
    Args expected;
  };
  // The first argument follows its own rules: backslashes stay literal there and quotes only
  // group.
  const Case cases[] = {
      {"plain", u"prog a b", {u"prog", u"a", u"b"}},
      {"second argument quoted with a space",
       u"\"C:\\Program Files\\Corventa\\corventa.exe\" first \"second arg\"",
       {u"C:\\Program Files\\Corventa\\corventa.exe", u"first", u"second arg"}},
      {"quoted group", u"prog \"a b c\" d e", {u"prog", u"a b c", u"d", u"e"}},
      {"escaped quote and lone backslash pair",
       u"prog \"ab\\\"c\" \"\\\\\" d",
       {u"prog", u"ab\"c", u"\\", u"d"}},
      {"backslashes not before a quote are literal",
       u"prog a\\\\\\b d\"e f\"g h",
       {u"prog", u"a\\\\\\b", u"de fg", u"h"}},
      {"odd backslashes before a quote", u"prog a\\\\\\\"b c d", {u"prog", u"a\\\"b", u"c", u"d"}},
      {"even backslashes before a quote",
       u"prog a\\\\\\\\\"b c\" d e",
       {u"prog", u"a\\\\b c", u"d", u"e"}},
      {"double quote inside quotes ends the quoted part",
       u"prog a\"b\"\" c d",
       {u"prog", u"ab\"", u"c", u"d"}},
      {"empty quoted argument", u"prog \"\" x", {u"prog", u"", u"x"}},
      {"unterminated quote runs to the end", u"prog \"open ended", {u"prog", u"open ended"}},
      {"tabs and trailing blanks", u"prog\ta\t\tb  ", {u"prog", u"a", u"b"}},
      {"leading blank gives an empty program name", u"  a b", {u"", u"a", u"b"}},
      {"program name keeps its backslashes", u"C:\\dir\\prog.exe x", {u"C:\\dir\\prog.exe", u"x"}},
      {"quotes in the program name only group", u"\"C:\\a b\\\"p.exe x", {u"C:\\a b\\p.exe", u"x"}},
      {"surrogates pass through",
       u"prog \xD83D\xDE00 \xD800",
       {u"prog", u"\xD83D\xDE00", u"\xD800"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Split(c.line), c.expected);
  }
}

// An empty line yields a single argument, the path of the running program.
TEST(CommandLineToArgvW, EmptyLineGivesTheProgramPathAndNullFails) {
  Args args = Split(u"");
  ASSERT_EQ(args.size(), 1u);
  EXPECT_NE(args[0].find(u"system_command_line_test"), std::u16string::npos);

  int count = 7;
  SetLastError(0);
  // A null line fails with ERROR_INVALID_PARAMETER, and a null count pointer also fails.
  EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CommandLineToArgvW(u"prog", nullptr), nullptr);
}

// BuildCommandLine must quote each argument so that Split gives it back exactly, including the
// empty one, trailing backslashes, lone quotes and a lone surrogate.
TEST(CommandLineQuoting, EveryArgumentSurvivesTheRoundTrip) {
  const Args argv = {u"/opt/Corventa app/corventa",
                     u"plain",
                     u"two words",
                     u"",
                     u"say \"hi\"",
                     u"trailing\\",
                     u"C:\\dir with space\\",
                     u"\\\\\"",
                     u"a\"\"b",
                     u"tab\there",
                     u"\"",
                     u"caf\u00e9 \xD800"};
  std::u16string line = platform::BuildCommandLine(argv);
  // The failure message narrows each UTF-16 unit to a char, so only ASCII reads correctly there.
  EXPECT_EQ(Split(line), argv) << std::string(line.begin(), line.end());
}

TEST(CommandLine, ProcessCommandLineIsQuotedAndTheEntryGetsTheRest) {
  platform::desktop::Reset();
  platform::desktop::SetCommandLineArguments({u"/opt/my app/corventa", u"one", u"two words"});
  // Only arguments containing a blank are quoted.
  EXPECT_EQ(std::u16string(GetCommandLineW()), u"\"/opt/my app/corventa\" one \"two words\"");
  EXPECT_EQ(std::u16string(platform::CommandLineAfterProgramName(GetCommandLineW())),
            u"one \"two words\"");

  struct Case {
    std::u16string line;
    std::u16string rest;
  };
  // Trace for the third case: the program name runs from the opening quote through the closing one
  // and on to the first blank, taking x with it, so the rest starts at y; a leading blank means an
  // empty program name, and the blanks after it are skipped.
  const Case cases[] = {
      {u"prog", u""}, {u"prog  \t a b", u"a b"}, {u"\"C:\\a b\\p.exe\"x y", u"y"}, {u" a", u"a"}};
  for (const Case& c : cases) {
    std::u16string line = c.line;
    EXPECT_EQ(std::u16string(platform::CommandLineAfterProgramName(line.data())), c.rest);
  }
  // Plain TEST has no fixture, so the state set here is reset by hand.
  platform::desktop::Reset();
}

TEST(CommandLine, ProcessBytesKeepLoneSurrogatesAndReplaceInvalidBytes) {
  // The three-byte encoding of a surrogate becomes that lone surrogate rather than replacements,
  // unlike MultiByteToWideChar; an invalid byte, or a sequence cut off at the end, becomes one
  // U+FFFD.
  EXPECT_EQ(platform::WideFromProcessBytes("a\xED\xA0\x80z"), u"a\xD800z");
  EXPECT_EQ(platform::WideFromProcessBytes("\xED\xBF\xBF"), u"\xDFFF");
  EXPECT_EQ(platform::WideFromProcessBytes("caf\xC3\xA9 \xF0\x9F\x98\x80"),
            u"caf\u00e9 \xD83D\xDE00");
  EXPECT_EQ(platform::WideFromProcessBytes("x\xFFy\xC3"), u"x\uFFFDy\uFFFD");
}

}  // namespace
