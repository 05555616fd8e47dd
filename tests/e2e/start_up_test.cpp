// The whole start of the program: wWinMain with the real shell and web view
// host, the toolkit engine running a UI library that plays the UI's side of
// the bridge, the simulated browser runtime and the Win32 stand-in. The test
// watches from the message loop's idle time, and closes the window (ending
// the program) once the UI has received the report it waits for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/toolkit_control.h"
#include "platform/webview2/runtime_control.h"
#include "platform/webview2/webview2_loader.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/win32.h"
#include "tests/e2e/idle_watch.h"
#include "webview_host/web_view_host.h"

namespace corventa {

#ifndef BRIDGE_TEST_UI_LIBRARY
#error "BRIDGE_TEST_UI_LIBRARY must name the bridge test UI library"
#endif

namespace {

namespace fs = std::filesystem;
namespace wv = platform::webview2;
using platform::Machine;

// What the UI had received, and how the windows stood, when the awaited
// report arrived.
struct Observed {
  bool reached = false;
  std::vector<std::string> uiLines;  // "state ..." reports and call outcomes
  HWND topWindow = nullptr;
  HWND viewWindow = nullptr;
  RECT viewClient{};
  std::optional<wv::ControllerRecord> mainController;
};

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine::Reset();
    platform::desktop::Reset();
    wv::ResetRuntime();
    platform::desktop::SetUserLanguage("en-US");
    folder_ = fs::temp_directory_path() /
              ("corventa_start_" + std::to_string(::getpid()) + "_" +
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
    platform::SetIdleHandler(nullptr);
    toolkit::control::SetEngineBaseFolder("");
    wv::ResetRuntime();
    Machine::Reset();
    platform::desktop::Reset();
    fs::remove_all(folder_);
  }

  static std::vector<std::string> UiLines() {
    std::vector<std::string> lines;
    for (const auto& node : toolkit::control::Semantics()) {
      if (node.kind != "text") continue;
      if (node.text.rfind("state ", 0) == 0 || node.text.rfind("initialize: ", 0) == 0) {
        lines.push_back(node.text);
      }
    }
    return lines;
  }

  // Runs the program until the UI has received a report of `phase`, then
  // closes its window. Returns wWinMain's exit code.
  int RunUntilPhase(const std::string& phase, Observed* observed) {
    bool closing = false;
    const e2e::IdleWatch idle;
    platform::SetIdleHandler([&]() -> bool {
      if (closing) return false;
      std::shared_ptr<State> state = CurrentHostState();
      std::vector<std::string> lines = UiLines();
      bool reached = false;
      for (const auto& line : lines) {
        if (line.rfind("state " + phase + " ", 0) == 0) reached = true;
      }
      // Nothing more can happen: stop rather than wait forever.
      const bool stuck = idle.NothingMoreCanHappen();
      if (!state || (!reached && !stuck)) return false;

      observed->reached = reached;
      observed->uiLines = lines;
      observed->topWindow = state->topWindow;
      observed->viewWindow = state->viewWindow;
      GetClientRect(state->viewWindow, &observed->viewClient);
      if (state->mainView && state->mainView->webView) {
        const wv::WebViewId id = wv::WebViewOf(state->mainView->webView.Get());
        for (const auto& record : wv::GetJournal().controllers) {
          if (record.webView == id) observed->mainController = record;
        }
      }
      closing = true;
      Machine::CloseFromTitleBar(state->topWindow);
      return true;
    });
    return wWinMain(Machine::ModuleInstance(), nullptr, const_cast<PWSTR>(u""), SW_SHOWDEFAULT);
  }

  fs::path folder_;
};

int ShowCallsFor(HWND hwnd) {
  int count = 0;
  for (const auto& call : Machine::ShowCalls()) {
    if (call.hwnd == hwnd) ++count;
  }
  return count;
}

TEST_F(StartUpTest, StartsThroughLoadingToReadyWithTheBrowserBelowTheToolbar) {
  Observed observed;
  EXPECT_EQ(RunUntilPhase("ready", &observed), 0);
  ASSERT_TRUE(observed.reached);

  // The UI hears "loading" (once per step of the start), then "ready".
  const auto& lines = observed.uiLines;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "state loading false false");
  EXPECT_EQ(lines.back(), "state ready false false");
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("initialize: ", 0) == 0) {
      EXPECT_EQ(lines[i], "initialize: success");
    } else {
      EXPECT_EQ(lines[i], "state loading false false") << "line " << i;
    }
  }

  // The window came up once, after the toolkit's first frame.
  EXPECT_EQ(ShowCallsFor(observed.topWindow), 1);
  ASSERT_TRUE(observed.mainController.has_value());
  const wv::ControllerRecord& main = *observed.mainController;
  EXPECT_EQ(main.parent, observed.viewWindow);
  EXPECT_TRUE(main.visible);
  EXPECT_FALSE(main.closed);
  EXPECT_EQ(main.bounds, (RECT{0, 64, observed.viewClient.right, observed.viewClient.bottom}));
  EXPECT_GT(observed.viewClient.bottom, 64);

  // The profile went where the data folder says.
  ASSERT_EQ(wv::GetJournal().environments.size(), 1u);
  EXPECT_TRUE(fs::is_directory(folder_ / "LocalAppData" / "Corventa" / "WebView2"));

  // Closing ended the session and closed the browser.
  EXPECT_FALSE(CurrentHostState());
  EXPECT_TRUE(wv::GetJournal().controllers.back().closed);
}

// The simulated runtime with nothing installed, and the loader with no
// runtime at all (the shipped program in a build without a browser engine),
// lead to the same panel.
TEST_F(StartUpTest, WithoutARuntimeTheUiHearsRuntimeMissingAndNoBrowserStarts) {
  const struct {
    const char* name;
    void (*uninstall)();
  } cases[] = {
      {"simulated runtime, nothing installed",
       [] { wv::SetInstallState(wv::InstallState::None); }},
      {"no runtime in the loader", [] { wv::SetRuntimeBackend(nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wv::ResetRuntime();
    c.uninstall();
    Observed observed;
    EXPECT_EQ(RunUntilPhase("runtimeMissing", &observed), 0);
    ASSERT_TRUE(observed.reached);
    EXPECT_EQ(observed.uiLines, (std::vector<std::string>{"state runtimeMissing false false",
                                                          "initialize: success"}));
    EXPECT_EQ(ShowCallsFor(observed.topWindow), 1);
    EXPECT_TRUE(wv::GetJournal().environments.empty());
    EXPECT_TRUE(wv::GetJournal().controllers.empty());
  }
}

}  // namespace

}  // namespace corventa
