// The console: attaching, allocating, and the C runtime streams reaching it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/win32/desktop_control.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

namespace {

namespace desktop = platform::desktop;

// Every test starts and ends with the desktop state reset, so consoles, output paths and the
// debugger flag do not carry over.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop::Reset(); }
  void TearDown() override { desktop::Reset(); }

  // Appends name straight to TempDir, which ends with a separator.
  std::string TempPath(const char* name) { return ::testing::TempDir() + name; }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps descriptors 1 and 2 and puts them back, so the test runner's output
// survives a test that redirects them.
class StandardStreamsSaved {
 public:
  // The copies keep the original targets of 1 and 2 open whatever the test does to those
  // descriptors.
  StandardStreamsSaved() : out_(dup(1)), err_(dup(2)) {}
  ~StandardStreamsSaved() {
    // Flushing first sends buffered output where the streams point now, before the copies put the
    // originals back.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out_, 1);
    dup2(err_, 2);
    close(out_);
    close(err_);
  }

 private:
  int out_;
  int err_;
};

// The debug console sequence: a new console, and both standard streams
// reopened on it, falling back to a copy of standard output's descriptor.
void OpenConsoleStreams() {
  FILE* stream = nullptr;
  // If reopening stdout fails, stdout's own descriptor is copied onto 1; if reopening stderr
  // fails, descriptor 2 is pointed at stdout's.
  if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  // Keeps the iostreams in step with the reopened C streams, so cout and cerr reach the same
  // place.
  std::ios::sync_with_stdio();
}

TEST_F(ConsoleTest, AttachSucceedsOnlyWithAParentConsoleAndAllocOnlyWithoutAConsole) {
  struct Case {
    const char* name;
    bool parentConsole;
    bool allocatedFirst;
    bool attaches;
    DWORD attachError;
  };
  const Case cases[] = {
      {"started from a console", true, false, true, 0},
      {"started from the desktop", false, false, false, ERROR_INVALID_HANDLE},
      {"already has a console", true, true, false, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A console allocated in one case would otherwise remain for the next.
    desktop::Reset();
    desktop::SetParentConsole(c.parentConsole);
    if (c.allocatedFirst) {
      ASSERT_TRUE(AllocConsole());
    }
    SetLastError(0);
    // Trace: with a parent console and none yet, attaching succeeds; from the desktop it fails
    // with ERROR_INVALID_HANDLE; after AllocConsole it fails with ERROR_ACCESS_DENIED.
    EXPECT_EQ(AttachConsole(ATTACH_PARENT_PROCESS), c.attaches ? TRUE : FALSE);
    EXPECT_EQ(GetLastError(), c.attachError);
    // A process with a console cannot allocate another.
    bool hasConsole = c.attaches || c.allocatedFirst;
    EXPECT_EQ(AllocConsole(), hasConsole ? FALSE : TRUE);
    // Either the attach or the AllocConsole above gave a console, so one exists in each case.
    EXPECT_NE(desktop::CurrentConsole(), desktop::Console::kNone);
  }
  desktop::Reset();
  desktop::SetParentConsole(true);
  SetLastError(0);
  // Naming a process id instead of ATTACH_PARENT_PROCESS fails with ERROR_INVALID_PARAMETER even
  // with a parent console.
  EXPECT_FALSE(AttachConsole(1234));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ConsoleTest, DebugConsoleReceivesStandardOutputAndStandardError) {
  std::string console = TempPath("console_output.txt");
  std::remove(console.c_str());
  // Console output goes to this file so the test can read what reached the console.
  desktop::SetConsoleOutputPath(console);
  desktop::SetDebuggerPresent(true);
  // The debug sequence: nothing to attach to, a debugger present, so a new console is allocated.
  ASSERT_FALSE(AttachConsole(ATTACH_PARENT_PROCESS));
  ASSERT_TRUE(IsDebuggerPresent());
  ASSERT_TRUE(AllocConsole());
  {
    // At the end of this block both streams are flushed and the saved descriptors restored, before
    // the file is read.
    StandardStreamsSaved saved;
    OpenConsoleStreams();
    std::printf("from stdout\n");
    std::fprintf(stderr, "from stderr\n");
    std::cout << "from cout" << std::endl;
    std::cerr << "from cerr" << std::endl;
    std::fflush(stdout);
  }
  std::string text = ReadFile(console);
  for (const char* line : {"from stdout", "from stderr", "from cout", "from cerr"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing from: " << text;
  }
  // "CONOUT$" is the console, never a file of that name.
  EXPECT_NE(access("CONOUT$", F_OK), 0);
  // Four actions are recorded; entries 2 and 3 are the reopens, stdout first and then stderr.
  auto actions = desktop::ConsoleActions();
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[2].action, "freopen_s");
  EXPECT_EQ(actions[2].detail, "CONOUT$ w stdout");
  EXPECT_TRUE(actions[2].succeeded);
  EXPECT_EQ(actions[3].detail, "CONOUT$ w stderr");
}

TEST_F(ConsoleTest, ReopeningFailsWithoutAConsoleAndLeavesTheStreamUsable) {
  std::string console = TempPath("console_unused.txt");
  std::string original = TempPath("console_original.txt");
  std::remove(console.c_str());
  FILE* stream = std::fopen(original.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  // A non-null starting value shows that the failing call writes nullptr.
  FILE* reopened = reinterpret_cast<FILE*>(1);

  // No console yet.
  desktop::SetConsoleOutputPath(console);
  EXPECT_NE(freopen_s(&reopened, "CONOUT$", "w", stream), 0);
  EXPECT_EQ(reopened, nullptr);
  // A console whose output cannot be opened.
  ASSERT_TRUE(AllocConsole());
  // An empty output path leaves the console with no output that can be opened.
  desktop::SetConsoleOutputPath("");
  EXPECT_NE(freopen_s(&reopened, "CONOUT$", "w", stream), 0);

  // The failed reopens left the stream on its original file.
  std::fputs("still here\n", stream);
  std::fclose(stream);
  EXPECT_EQ(ReadFile(original), "still here\n");
  // Neither reopen created the console file.
  EXPECT_NE(access(console.c_str(), F_OK), 0);
  // A null out pointer is rejected with EINVAL.
  EXPECT_EQ(freopen_s(nullptr, "CONOUT$", "w", stdout), EINVAL);
}

}  // namespace
