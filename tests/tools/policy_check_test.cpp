// policy-check's output: one line per URL, text or JSON, with every field in
// place and every string escaped so that any URL reads back unchanged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corventa/settings.h"
#include "tests/support/mini_json.h"
#include "tools/policy_check/policy_report.h"

namespace {

using policy_check::Format;
using policy_check::Report;

// Checks the single line that policy_check::Report prints for a URL, then checks the built
// policy-check program. Text lines are cut into key/value pairs by SplitText and JSON lines are
// read back with mini_json, and both are held to kKeys, which fixes the names and order of all 16
// fields, so index 12 always means "Main". The program tests find the binary relative to the test
// binary, run it through the shell with a temporary file as standard input, and compare its output
// lines.
const char* const kKeys[] = {"url",    "valid",        "scheme",          "host",
                             "path",   "port",         "appOrigin",       "appBlob",
                             "signIn", "allowedFrame", "allowedDownload", "openExternally",
                             "Main",   "SignInPopup",  "BlobPopup",       "newWindow"};

// Widens each byte to one char16_t, which is right only for ASCII text such as the keys.
std::u16string U(const char* ascii) {
  return std::u16string(ascii, ascii + std::strlen(ascii));
}

// "key=value key=value ..." with quoted values that may hold spaces.
std::vector<std::pair<std::string, std::string>> SplitText(const std::string& line) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t i = 0;
  while (i < line.size()) {
    size_t equals = line.find('=', i);
    if (equals == std::string::npos) break;
    std::string key = line.substr(i, equals - i);
    size_t end = equals + 1;
    // A quoted value runs to the next unescaped quote; a backslash skips the character after it,
    // so \" stays inside. The value keeps its quotes: for a="x y" b=1 the pairs are ("a", "\"x
    // y\"") and ("b", "1").
    if (end < line.size() && line[end] == '"') {
      ++end;
      while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
      ++end;
    } else {
      end = line.find(' ', end);
      if (end == std::string::npos) end = line.size();
    }
    fields.emplace_back(key, line.substr(equals + 1, end - equals - 1));
    // Steps over the single space that separates fields.
    i = end + 1;
  }
  return fields;
}

TEST(PolicyCheckTest, TextLineHasEveryFieldInOrder) {
  const std::u16string app = AppOriginUrl;
  const std::string line = Report(app + u"docs?q=a b", Format::kText);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto fields = SplitText(line);
  // The count is checked first so that the fixed indices below stay in range.
  ASSERT_EQ(fields.size(), std::size(kKeys)) << line;
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i].first, kKeys[i]);
  // A space makes the URL invalid everywhere.
  EXPECT_EQ(fields[1].second, "false");
  // Main is printed as two decisions joined by a slash, and an invalid URL blocks both.
  EXPECT_EQ(fields[12].second, "Block/Block");

  const auto app_fields = SplitText(Report(app + u"docs", Format::kText));
  ASSERT_EQ(app_fields.size(), std::size(kKeys));
  EXPECT_EQ(app_fields[1].second, "true");
  // Strings come back with their quotes while numbers and booleans are bare, so the quotes show
  // which type was printed.
  EXPECT_EQ(app_fields[2].second, "\"https\"");
  EXPECT_EQ(app_fields[4].second, "\"/docs\"");
  // The URL names no port, yet 443 is printed for https.
  EXPECT_EQ(app_fields[5].second, "443");
  EXPECT_EQ(app_fields[6].second, "true");
  EXPECT_EQ(app_fields[12].second, "Allow/Allow");
  EXPECT_EQ(app_fields[15].second, "NavigateMainView");

  // The user-initiated and script-started decisions differ for outside links.
  const auto outside = SplitText(Report(u"https://example.com/", Format::kText));
  ASSERT_EQ(outside.size(), std::size(kKeys));
  EXPECT_EQ(outside[12].second, "OpenExternally/Block");
  EXPECT_EQ(outside[5].second, "443");
}

TEST(PolicyCheckTest, JsonLineReadsBackWithEveryKeyAndTheSameUrl) {
  // Each URL needs escaping in some way: a quote and a backslash, control characters and DEL,
  // non-ASCII text with a character beyond the BMP, a lone high and a lone low surrogate, and an
  // empty URL.
  const std::u16string urls[] = {
      std::u16string(AppOriginUrl) + u"x",
      u"https://example.com/\"quoted\"\\back",
      u"tel:1\x01\x1f\x7f\t\r\n",
      u"https://example.com/caf\u00e9/\U0001F600",
      std::u16string(u"https://example.com/") + char16_t(0xD800) + u"x" + char16_t(0xDC00),
      u"",
  };
  for (const std::u16string& url : urls) {
    const std::string line = Report(url, Format::kJson);
    SCOPED_TRACE(line);
    // Even the URL holding \r and \n must come out as one line, so those characters have to be
    // escaped.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::optional<mini_json::Value> object = mini_json::Parse(line);
    ASSERT_TRUE(object && object->kind == mini_json::Value::Kind::Object);
    ASSERT_EQ(object->object.size(), std::size(kKeys));
    for (size_t i = 0; i < std::size(kKeys); ++i) EXPECT_EQ(object->object[i].name, U(kKeys[i]));
    EXPECT_EQ(object->Find(u"url")->string, url);
    const mini_json::Value* main = object->Find(u"Main");
    ASSERT_EQ(main->kind, mini_json::Value::Kind::Object);
    EXPECT_NE(main->Find(u"userInitiated"), nullptr);
    EXPECT_NE(main->Find(u"script"), nullptr);
  }
  const auto app = mini_json::Parse(Report(std::u16string(AppOriginUrl), Format::kJson));
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->Find(u"valid")->boolean);
  EXPECT_EQ(app->Find(u"port")->number, 443);
  EXPECT_EQ(app->Find(u"host")->string, std::u16string(AppHost));
  EXPECT_EQ(app->Find(u"newWindow")->string, u"NavigateMainView");
  const auto mailto = mini_json::Parse(Report(u"mailto:a@example.com", Format::kJson));
  ASSERT_TRUE(mailto);
  // A URL with no port prints JSON null rather than a number.
  EXPECT_EQ(mailto->Find(u"port")->kind, mini_json::Value::Kind::Null);
}

// --- The program ---------------------------------------------------------------

std::filesystem::path Program() {
  // readlink writes no terminating NUL, so only its n bytes are used; on failure the empty path
  // makes the existence assertion in the test fail.
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(self, n)).parent_path() / ".." / "bin" / "policy-check";
}

struct ProgramRun {
  // Stays -1 when the program did not exit normally, for example when a signal ends it.
  int exitCode = -1;
  std::vector<std::string> lines;
};

ProgramRun RunProgram(const std::string& arguments, const std::string& input) {
  // The process id in the name keeps test processes that run at the same time from sharing files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("policy_check_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "in", std::ios::binary) << input; }
  // Paths are quoted for the shell, but arguments are pasted in as given, so callers quote them;
  // standard error is discarded.
  const std::string command = "'" + Program().string() + "' " + arguments + " < '" +
                              (dir / "in").string() + "' > '" + (dir / "out").string() +
                              "' 2>/dev/null";
  ProgramRun run;
  const int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream out(dir / "out", std::ios::binary);
  // getline drops only '\n', so any '\r' the program printed would stay in the line.
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  std::filesystem::remove_all(dir);
  return run;
}

TEST(PolicyCheckTest, ProgramReadsArgumentsOrLines) {
  ASSERT_TRUE(std::filesystem::exists(Program())) << Program();
  // Standard input: one report per line, "\r\n" endings and empty lines included.
  ProgramRun fromInput = RunProgram("--json", "https://example.com/\r\n\nmailto:a@example.com\n");
  EXPECT_EQ(fromInput.exitCode, 0);
  // Three input lines give three reports: the "\r" is stripped from the first URL, and the empty
  // line still gets a report with an empty url.
  ASSERT_EQ(fromInput.lines.size(), 3u);
  const auto first = mini_json::Parse(fromInput.lines[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Find(u"url")->string, u"https://example.com/");
  EXPECT_TRUE(first->Find(u"valid")->boolean);
  EXPECT_EQ(mini_json::Parse(fromInput.lines[1])->Find(u"url")->string, u"");

  // Arguments, as UTF-8; standard input is then not read.
  ProgramRun fromArguments = RunProgram("'https://ex.com/caf\xc3\xa9' -- --json", "ignored\n");
  EXPECT_EQ(fromArguments.exitCode, 0);
  ASSERT_EQ(fromArguments.lines.size(), 2u);
  // rfind from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(fromArguments.lines[0].rfind("url=\"https://ex.com/caf\xc3\xa9\" valid=true", 0), 0u)
      << fromArguments.lines[0];
  EXPECT_EQ(fromArguments.lines[1].rfind("url=\"--json\" valid=false", 0), 0u);

  // An unknown option ends the program with exit code 2.
  EXPECT_EQ(RunProgram("--bogus", "").exitCode, 2);
}

}  // namespace
