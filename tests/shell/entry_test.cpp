// The process entry's helpers and its console handling: UTF-16 to UTF-8,
// the command-line arguments, the debug console, and wWinMain's first steps
// (run with a project that cannot start, so it returns at once).
#include "shell/process_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/toolkit/toolkit_control.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

namespace corventa {

namespace {

namespace fs = std::filesystem;
using platform::desktop::ConsoleActions;

// Flattens each recorded console action into "action detail ok" or "action detail failed". An
// empty detail is dropped along with its space. Whole journals can then be compared with one
// EXPECT_EQ.
std::vector<std::string> ConsoleJournal() {
  std::vector<std::string> lines;
  for (const auto& record : ConsoleActions()) {
    lines.push_back(record.action + (record.detail.empty() ? "" : " " + record.detail) +
                    (record.succeeded ? " ok" : " failed"));
  }
  return lines;
}

// Reads the whole file as text. A file that cannot be opened yields an empty string, so a later
// find simply reports the text as absent.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Child-process bodies of the tests that reopen the standard streams. Each
// exits 0 when the console journal is as expected.
[[noreturn]] void WriteThroughNewDebugConsole() {
  OpenDebugConsole();
  std::printf("printf line\n");
  std::fprintf(stderr, "stderr line\n");
  // std::endl flushes cout and cerr. The C streams above are flushed only by the fflush below.
  std::cout << "cout line" << std::endl;
  std::cerr << "cerr line" << std::endl;
  const std::vector<std::string> expected = {"AllocConsole ok", "freopen_s CONOUT$ w stdout ok",
                                             "freopen_s CONOUT$ w stderr ok"};
  const bool asExpected = ConsoleJournal() == expected;
  // std::_Exit runs no destructors or atexit handlers. All C streams are flushed here first, or
  // the printf and stderr lines could be lost before the parent reads the console file.
  std::fflush(nullptr);
  // Exit code 3 marks a journal that differs from the expected one. The parent expects 0.
  std::_Exit(asExpected ? 0 : 3);
}

[[noreturn]] void OpenUnavailableDebugConsole() {
  OpenDebugConsole();
  // With no console output path, each freopen_s fails. The journal must then show a _dup2 from
  // descriptor 1: onto 1 after stdout, and onto 2 after stderr.
  const std::vector<std::string> expected = {"AllocConsole ok", "freopen_s CONOUT$ w stdout failed",
                                             "_dup2 1 -> 1 ok", "freopen_s CONOUT$ w stderr failed",
                                             "_dup2 1 -> 2 ok"};
  std::_Exit(ConsoleJournal() == expected ? 0 : 3);
}

[[noreturn]] void RunWinMainAndExit() {
  // The child exits with wWinMain's own result, so EXPECT_EXIT can check that code.
  const int code = wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWDEFAULT);
  std::fflush(nullptr);
  std::_Exit(code);
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from freshly reset machine, main-thread and desktop state.
    platform::Machine::Reset();
    platform::ResetMainThread();
    platform::desktop::Reset();
    // mkdtemp overwrites the six X's in place and creates the folder, so the pattern must be a
    // writable array.
    char pattern[] = "/tmp/corventa_entry_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // No data folder here: the toolkit refuses to start.
    toolkit::control::SetEngineBaseFolder(root_.string());
  }

  void TearDown() override {
    // The base folder is cleared so nothing later in the binary points at the folder deleted
    // below.
    toolkit::control::SetEngineBaseFolder("");
    platform::Machine::Reset();
    fs::remove_all(root_);
  }

  fs::path root_;
};

TEST_F(EntryTest, Utf16ToUtf8ConvertsValidTextAndGivesEmptyForInvalidText) {
  // 32767 units is the longest input that is converted. The last four cases probe that cut.
  const std::u16string max(32767, u'a');
  struct Case {
    const char* name;
    std::u16string input;
    std::string expected;
  };
  // In the final case, max.substr(1) is 32766 units plus a two-unit pair, 32768 in all. The cut at
  // 32767 keeps only the high surrogate, which is invalid, so the whole result is empty.
  const Case cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"Corventa", "Corventa"},
      {"two-byte", u"d\u00e9j\u00e0", "d\xC3\xA9j\xC3\xA0"},
      {"three-byte", u"\u20AC", "\xE2\x82\xAC"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::u16string(1, char16_t(0xD800)), ""},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), ""},
      {"lone surrogate inside text", u"a" + std::u16string(1, char16_t(0xDBFF)) + u"b", ""},
      {"pair in the wrong order", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, ""},
      {"exactly 32767 units", max, std::string(32767, 'a')},
      {"longer input is cut at 32767 units", max + u"bbbb", std::string(32767, 'a')},
      {"an invalid unit past the cut is never read", max + std::u16string(1, char16_t(0xD800)),
       std::string(32767, 'a')},
      {"a pair split by the cut leaves a lone surrogate", max.substr(1) + u"\U0001F600", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.input.c_str()), c.expected);
  }
  // A null pointer gives the same empty result as empty input.
  EXPECT_EQ(Utf16ToUtf8(nullptr), "");
}

TEST_F(EntryTest, ArgumentsAfterTheProgramPathArriveInOrderWithInvalidOnesEmpty) {
  const std::u16string lone(1, char16_t(0xD800));
  struct Case {
    const char* name;
    std::u16string commandLine;
    std::vector<std::string> expected;
  };
  // The program path, quoted or not, never appears in the result. An empty quoted argument and an
  // unconvertible one each keep their slot as "".
  const Case cases[] = {
      {"program only", u"corventa.exe", {}},
      {"two arguments, the second quoted with a space",
       u"corventa.exe first \"second arg\"",
       {"first", "second arg"}},
      {"quoted program path with a space",
       u"\"C:\\Program Files\\Corventa\\corventa.exe\" x",
       {"x"}},
      {"empty quoted argument keeps its place", u"corventa.exe \"\" last", {"", "last"}},
      {"non-ASCII", u"corventa.exe caf\u00e9", {"caf\xC3\xA9"}},
      {"unpaired surrogate becomes an empty string in its place",
       u"corventa.exe a " + lone + u" c",
       {"a", "", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case installs its own command line before reading the arguments.
    platform::desktop::SetCommandLine(c.commandLine);
    EXPECT_EQ(ReadCommandLineArguments(), c.expected);
  }
}

TEST_F(EntryTest, DebugConsoleIsNotOpenedWhenTheProcessAlreadyHasOne) {
  platform::desktop::SetParentConsole(true);
  // Attaching first gives the process a console, so the AllocConsole below fails.
  ASSERT_TRUE(AttachConsole(ATTACH_PARENT_PROCESS));
  // Clearing the journal leaves only OpenDebugConsole's own actions. The single failed entry shows
  // it stops there and leaves the standard streams alone.
  platform::desktop::ClearJournal();
  OpenDebugConsole();
  EXPECT_EQ(ConsoleJournal(), std::vector<std::string>{"AllocConsole failed"});
}

// The next two reopen the process's standard streams, so they run in a child.
TEST_F(EntryTest, DebugConsoleTakesStandardOutputAndStandardError) {
  const fs::path console = root_ / "console.txt";
  platform::desktop::SetConsoleOutputPath(console.string());
  // EXPECT_EXIT runs the body in a child process, so reopening the streams leaves the test
  // runner's own output alone. The parent then checks what the child wrote to the file.
  EXPECT_EXIT(WriteThroughNewDebugConsole(), ::testing::ExitedWithCode(0), "");
  const std::string text = ReadFile(console);
  for (const char* line : {"printf line", "stderr line", "cout line", "cerr line"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing from: " << text;
  }
}

TEST_F(EntryTest, DebugConsoleThatCannotBeOpenedSendsStandardErrorToStandardOutput) {
  // An empty output path makes the new console's output impossible to open.
  platform::desktop::SetConsoleOutputPath("");
  EXPECT_EXIT(OpenUnavailableDebugConsole(), ::testing::ExitedWithCode(0), "");
}

TEST_F(EntryTest, WinMainAttachesToTheParentConsoleOrRunsWithout) {
  struct Case {
    const char* name;
    bool parentConsole;
    bool debugger;
    std::vector<std::string> journal;
    platform::desktop::Console console;
  };
  // A debugger changes nothing when there is a parent console: the process attaches, and
  // AllocConsole never appears.
  const Case cases[] = {
      {"started from a console",
       true,
       false,
       {"AttachConsole parent ok"},
       platform::desktop::Console::kAttachedToParent},
      {"from a console under a debugger",
       true,
       true,
       {"AttachConsole parent ok"},
       platform::desktop::Console::kAttachedToParent},
      {"from the desktop",
       false,
       false,
       {"AttachConsole parent failed"},
       platform::desktop::Console::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown then SetUp resets the machine and desktop journal and gives each case a fresh
    // temporary folder.
    TearDown();
    SetUp();
    platform::desktop::SetParentConsole(c.parentConsole);
    platform::desktop::SetDebuggerPresent(c.debugger);
    ::testing::internal::CaptureStderr();
    // The result is 1 because the toolkit finds no data folder. stderr is captured only to keep
    // its message out of the test log.
    EXPECT_EQ(wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWDEFAULT), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ConsoleJournal(), c.journal);
    EXPECT_EQ(platform::desktop::CurrentConsole(), c.console);
  }
}

TEST_F(EntryTest, WinMainUnderADebuggerWithoutAConsoleOpensOneForItsDiagnostics) {
  const fs::path console = root_ / "console.txt";
  // A debugger is present and there is no parent console. wWinMain must then open a console of its
  // own, whose output goes to this file.
  platform::desktop::SetDebuggerPresent(true);
  platform::desktop::SetConsoleOutputPath(console.string());
  EXPECT_EXIT(RunWinMainAndExit(), ::testing::ExitedWithCode(1), "");
  // The toolkit's one line about the missing data folder went to the new console.
  const std::string text = ReadFile(console);
  EXPECT_NE(text.find("not found"), std::string::npos) << text;
  // Exactly one newline means nothing but that one message reached the console.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace

}  // namespace corventa
