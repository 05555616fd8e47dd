// The program as a whole: wWinMain run in-process on the stand-ins with a UI
// library that sends "initialize" after its first frame (bridge_test_ui),
// its arguments, its end when the window is closed, its failure without the
// UI library, and the built executable started without its data folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/com_control.h"
#include "platform/toolkit/toolkit_control.h"
#include "platform/webview2/runtime_control.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/win32.h"
#include "tests/e2e/idle_watch.h"
#include "shell/win32_window.h"
#include "webview_host/web_view_host.h"

namespace corventa {

#ifndef BRIDGE_TEST_UI_LIBRARY
#error "BRIDGE_TEST_UI_LIBRARY must name the bridge test UI library"
#endif
#ifndef CORVENTA_BINARY
#error "CORVENTA_BINARY must name the built program"
#endif

namespace {

namespace fs = std::filesystem;
namespace wv = platform::webview2;
using platform::Machine;

std::vector<std::string> UiTexts() {
  std::vector<std::string> texts;
  for (const auto& node : toolkit::control::Semantics()) {
    if (node.kind == "text") texts.push_back(node.text);
  }
  return texts;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Records, when the toolkit's view window goes away, what the web view host
// had done by then.
struct ShutdownProbe {
  bool destroyed = false;
  bool hostStateGone = false;
  bool mainControllerClosed = false;
  wv::WebViewId mainWebView = wv::kNoWebView;
};
ShutdownProbe* g_probe = nullptr;

LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY && g_probe) {
    g_probe->destroyed = true;
    g_probe->hostStateGone = CurrentHostState() == nullptr;
    for (const auto& record : wv::GetJournal().controllers) {
      if (record.webView == g_probe->mainWebView) g_probe->mainControllerClosed = record.closed;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine::Reset();
    platform::ResetMainThread();
    platform::desktop::Reset();
    platform::com::ResetApartment();
    wv::ResetRuntime();
    folder_ = fs::temp_directory_path() /
              ("corventa_program_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "data" / "toolkit_assets");
    fs::create_directories(folder_ / "LocalAppData");
    std::ofstream(folder_ / "data" / "icudtl.dat") << "icu";
    fs::copy_file(BRIDGE_TEST_UI_LIBRARY, folder_ / "data" / "app.so");
    toolkit::control::SetEngineBaseFolder(folder_.string());
    platform::desktop::SetLocalAppDataRoot((folder_ / "LocalAppData").string());
  }

  void TearDown() override {
    g_probe = nullptr;
    platform::com::SetApartmentObserver(nullptr);
    platform::com::ResetApartment();
    platform::SetIdleHandler(nullptr);
    toolkit::control::SetEngineBaseFolder("");
    wv::ResetRuntime();
    platform::ResetMainThread();
    Machine::Reset();
    platform::desktop::Reset();
    fs::remove_all(folder_);
  }

  // Runs wWinMain. Whenever the loop is idle, `step` runs once `until` holds
  // (or nothing more can happen), and then the window is closed from its
  // title bar. Returns the exit code.
  static int Run(std::function<bool()> until, std::function<void()> step = nullptr) {
    bool closing = false;
    const e2e::IdleWatch idle;
    platform::SetIdleHandler([&]() -> bool {
      if (closing) return false;
      auto state = CurrentHostState();
      const bool stuck = idle.NothingMoreCanHappen();
      if (!state || (!until() && !stuck)) return false;
      if (step) step();
      closing = true;
      Machine::CloseFromTitleBar(state->topWindow);
      return true;
    });
    return wWinMain(Machine::ModuleInstance(), nullptr, const_cast<PWSTR>(u""), SW_SHOWMINIMIZED);
  }

  fs::path folder_;
};

TEST_F(ProgramTest, InitializeReachesTheHostAndClosingEndsTheProgramInOrderWithZero) {
  std::vector<std::string> texts;
  HWND top = nullptr;
  ShutdownProbe probe;
  const int code = Run(
      [] {
        auto state = CurrentHostState();
        return Contains(UiTexts(), "initialize: success") && state->mainView &&
               state->mainView->webView;
      },
      [&] {
        texts = UiTexts();
        auto state = CurrentHostState();
        top = state->topWindow;
        probe.mainWebView = wv::WebViewOf(state->mainView->webView.Get());
        g_probe = &probe;
        // A child of the toolkit's view: it goes when the toolkit does.
        WNDCLASSW wc{};
        wc.lpfnWndProc = ProbeProc;
        wc.lpszClassName = u"ProgramTestProbe";
        RegisterClassW(&wc);
        CreateWindowExW(0, u"ProgramTestProbe", u"", WS_CHILD, 0, 0, 1, 1, state->viewWindow,
                        nullptr, nullptr, nullptr);
      });
  g_probe = nullptr;

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Contains(texts, "initialize: success")) << ::testing::PrintToString(texts);
  // Shown once, normally, whatever the show command the process got.
  ASSERT_EQ(Machine::ShowCalls().size(), 1u);
  EXPECT_EQ(Machine::ShowCalls()[0].hwnd, top);
  EXPECT_EQ(Machine::ShowCalls()[0].command, SW_SHOWNORMAL);
  // The web view host ended before the toolkit view and engine went away.
  EXPECT_TRUE(probe.destroyed);
  EXPECT_TRUE(probe.hostStateGone);
  EXPECT_TRUE(probe.mainControllerClosed);
  EXPECT_FALSE(toolkit::control::IsEngineRunning());
  EXPECT_EQ(Machine::QuitMessages(), std::vector<int>{0});
  EXPECT_EQ(Machine::LiveWindowCount(), 0u);
  WNDCLASSW wc{};
  EXPECT_FALSE(GetClassInfoW(nullptr, kTopLevelWindowClassName, &wc))
      << "the last window object unregisters its class";
}

// The apartment comes before anything else; it is left once the message
// loop has ended (every window destroyed, the quit message taken) and before
// the window object goes, whose end unregisters the window class.
TEST_F(ProgramTest, ComApartmentSpansTheMessageLoopAndEndsBeforeTheWindowObject) {
  std::vector<std::string> calls;
  platform::com::SetApartmentObserver([&calls](const platform::com::ApartmentCall& call) {
    WNDCLASSW wc{};
    const bool classRegistered = GetClassInfoW(nullptr, kTopLevelWindowClassName, &wc);
    std::string line = call.initialize ? "enter" : "leave";
    if (call.initialize) {
      line += call.model == COINIT_APARTMENTTHREADED ? " single-threaded" : " other model";
    }
    line += ": windows created " + std::to_string(Machine::CreatedWindows().size()) + ", live " +
            std::to_string(Machine::LiveWindowCount()) + ", quits " +
            std::to_string(Machine::QuitMessages().size()) +
            (classRegistered ? ", class registered" : ", no class");
    calls.push_back(line);
  });
  EXPECT_EQ(Run([] { return Contains(UiTexts(), "initialize: success"); }), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "enter single-threaded: windows created 0, live 0, quits 0, no class",
                       "leave: windows created 3, live 0, quits 1, class registered"}));
  EXPECT_EQ(platform::com::ApartmentDepth(), 0);

  // Window creation failing: exit code 1 and the apartment left as it is.
  TearDown();
  SetUp();
  calls.clear();
  platform::com::SetApartmentObserver([&calls](const platform::com::ApartmentCall& call) {
    calls.push_back(call.initialize ? "enter" : "leave");
  });
  fs::remove(folder_ / "data" / "app.so");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run([] { return true; }), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, std::vector<std::string>{"enter"});
  EXPECT_EQ(platform::com::ApartmentDepth(), 1);
}

TEST_F(ProgramTest, WindowIsCreatedHiddenAtItsPlaceWithTheProgramTitle) {
  Run([] { return Contains(UiTexts(), "initialize: success"); });
  const auto& created = Machine::CreatedWindows();
  auto top = std::find_if(created.begin(), created.end(), [](const auto& record) {
    return record.className == kTopLevelWindowClassName;
  });
  ASSERT_NE(top, created.end());
  EXPECT_EQ(top->title, u"Corventa");
  EXPECT_EQ(top->style & WS_VISIBLE, 0u);
  EXPECT_EQ(top->x, 10);
  EXPECT_EQ(top->y, 10);
  EXPECT_EQ(top->width, 1440);
  EXPECT_EQ(top->height, 900);
}

TEST_F(ProgramTest, CommandLineArgumentsReachTheUiExactly) {
  const std::u16string lone(1, char16_t(0xD800));
  struct Case {
    const char* name;
    std::u16string commandLine;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"none", u"\"C:\\Program Files\\Corventa\\corventa.exe\"", {}},
      {"two, the second quoted with a space",
       u"corventa.exe first \"second arg\"",
       {"arg[0]=first", "arg[1]=second arg"}},
      {"an unpaired surrogate is an empty string in its place",
       u"corventa.exe a " + lone + u" c",
       {"arg[0]=a", "arg[1]=", "arg[2]=c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    platform::desktop::SetCommandLine(c.commandLine);
    std::vector<std::string> args;
    EXPECT_EQ(Run([] { return Contains(UiTexts(), "initialize: success"); },
                  [&] {
                    for (const auto& text : UiTexts()) {
                      if (text.rfind("arg[", 0) == 0) args.push_back(text);
                    }
                  }),
              0);
    EXPECT_EQ(args, c.expected);
  }
}

TEST_F(ProgramTest, WithoutTheUiLibraryWinMainReturnsOneAndNoWindowIsEverVisible) {
  fs::remove(folder_ / "data" / "app.so");
  ::testing::internal::CaptureStderr();
  const int code = Run([] { return true; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(Machine::ShowCalls().empty());
  EXPECT_FALSE(Machine::CreatedWindows().empty()) << "the window was created, hidden";
  for (const auto& record : Machine::CreatedWindows()) EXPECT_EQ(record.style & WS_VISIBLE, 0u);
  EXPECT_EQ(CurrentHostState(), nullptr);
  EXPECT_TRUE(Machine::QuitMessages().empty());
  EXPECT_EQ(Machine::LiveWindowCount(), 0u);
}

// The built program runs on the desktop's display; with none (as here) it
// stops before anything else, with one line that says so. The same program
// without its data folder, on a display, is a display test.
TEST_F(ProgramTest, BuiltProgramWithoutADisplayExitsWithOneAndOneLineOnStandardError) {
  fs::create_directories(folder_ / "bare");
  const fs::path program = folder_ / "bare" / "corventa";
  fs::copy_file(CORVENTA_BINARY, program);
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
  const fs::path out = folder_ / "out.txt";
  const fs::path err = folder_ / "err.txt";
  const std::string command = "cd '" + folder_.string() +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + program.string() +
                              "' </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string errors = ReadFile(err);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("no display"), std::string::npos) << errors;
  EXPECT_EQ(ReadFile(out), "");
}

}  // namespace

}  // namespace corventa
