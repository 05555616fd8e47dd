// Pop-ups and a download in the whole program: wWinMain with the real host
// window, whose task message runs the host's queue and whose destruction ends
// the session. The test acts from the message loop's idle time, also inside
// the Save dialog's own loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "corventa/settings.h"
#include "platform/toolkit/toolkit_control.h"
#include "platform/webview2/runtime_control.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/win32.h"
#include "tests/e2e/idle_watch.h"
#include "webview_host/popups.h"
#include "webview_host/web_view_host.h"

namespace corventa {

#ifndef BRIDGE_TEST_UI_LIBRARY
#error "BRIDGE_TEST_UI_LIBRARY must name the bridge test UI library"
#endif

namespace {

namespace fs = std::filesystem;
namespace wv = platform::webview2;
namespace desktop = platform::desktop;
using platform::Machine;

const std::u16string kSignIn = std::u16string(u"https://") + SignInHost + u"/signin";
const std::u16string kStorageFile = std::u16string(u"https://") + StorageApiHost + u"/v0/b/" +
                                    StorageBucket + u"/o/minutes.docx?alt=media";

class PopupsDownloadsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine::Reset();
    desktop::Reset();
    wv::ResetRuntime();
    desktop::SetUserLanguage("fr-FR");
    folder_ = fs::temp_directory_path() /
              ("corventa_popups_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "data" / "toolkit_assets");
    fs::create_directories(folder_ / "LocalAppData");
    fs::create_directories(folder_ / "Documents");
    std::ofstream(folder_ / "data" / "icudtl.dat") << "icu";
    fs::copy_file(BRIDGE_TEST_UI_LIBRARY, folder_ / "data" / "app.so");
    toolkit::control::SetEngineBaseFolder(folder_.string());
    desktop::SetLocalAppDataRoot((folder_ / "LocalAppData").string());
  }

  void TearDown() override {
    platform::SetIdleHandler(nullptr);
    toolkit::control::SetEngineBaseFolder("");
    wv::ResetRuntime();
    Machine::Reset();
    desktop::Reset();
    fs::remove_all(folder_);
  }

  static size_t LivePopupWindows() {
    size_t count = 0;
    for (const auto& window : Machine::LiveWindows()) {
      if (window.className == PopupWindowClassName) ++count;
    }
    return count;
  }

  fs::path folder_;
};

// The application opens a sign-in pop-up and downloads a file while the user
// takes their time in the Save dialog: the pop-up's window.close is handled
// from inside the dialog, the file is saved where the user chose, and closing
// the main window takes a pop-up still being created with it.
TEST_F(PopupsDownloadsProgramTest, SignInPopupAndDownloadThenClosingTheMainWindow) {
  wv::SetAnswer(kStorageFile, wv::UrlAnswer::Page("minutes of the meeting"));
  desktop::SetSaveDialogResponder(
      [](const desktop::SaveDialogPrompt&) { return desktop::SaveDialogAnswer::Later(); });
  const std::u16string chosen = platform::WidePath((folder_ / "Documents" / "notes.docx").string());

  enum class Stage { kStarting, kOpened, kDialogOpen, kPopupClosed, kSaved, kClosing, kClosed };
  Stage stage = Stage::kStarting;
  HWND top = nullptr;
  wv::WebViewId main = wv::kNoWebView;
  wv::Outcome popupRequest;
  wv::Outcome download;
  wv::Outcome pendingRequest;
  desktop::SaveDialogPrompt prompt;
  bool popupShownBeforeDialog = false;
  std::string stuckAt;
  const e2e::IdleWatch idle;

  platform::SetIdleHandler([&]() -> bool {
    std::shared_ptr<State> state = CurrentHostState();
    switch (stage) {
      case Stage::kStarting:
        if (!state || state->phase != "ready" || !state->mainView) break;
        top = state->topWindow;
        main = wv::WebViewOf(state->mainView->webView.Get());
        popupRequest = wv::OpenWindow(main, kSignIn, wv::Initiator::User);
        stage = Stage::kOpened;
        return true;
      case Stage::kOpened:
        if (!state || !popupRequest->finished || state->popups.size() != 1) break;
        popupShownBeforeDialog = IsWindowVisible(state->popups[0]->window) != FALSE;
        download = wv::StartDownload(main, kStorageFile, u"C:\\Users\\ana\\Downloads\\");
        stage = Stage::kDialogOpen;
        return true;
      case Stage::kDialogOpen:
        // Inside the dialog's loop: the page of the pop-up asks to close.
        if (!desktop::OpenSaveDialogPrompt()) break;
        prompt = *desktop::OpenSaveDialogPrompt();
        wv::RequestWindowClose(popupRequest->newWindow);
        stage = Stage::kPopupClosed;
        return true;
      case Stage::kPopupClosed:
        if (!state || !state->popups.empty() || LivePopupWindows() != 0) break;
        desktop::AnswerSaveDialog(desktop::SaveDialogAnswer::Choose(chosen));
        stage = Stage::kSaved;
        return true;
      case Stage::kSaved:
        if (download->resultFilePath.empty()) break;
        // A further pop-up whose controller is still on its way.
        wv::HoldControllerCreations(true);
        pendingRequest = wv::OpenWindow(main, kSignIn, wv::Initiator::User);
        stage = Stage::kClosing;
        return true;
      case Stage::kClosing:
        if (!state || state->popups.size() != 1) break;
        Machine::CloseFromTitleBar(top);
        stage = Stage::kClosed;
        return true;
      case Stage::kClosed:
        return false;
    }
    // Nothing more can happen at this stage: end rather than wait forever.
    if (idle.NothingMoreCanHappen()) {
      stuckAt = "stage " + std::to_string(static_cast<int>(stage));
      if (desktop::OpenSaveDialogPrompt()) {
        desktop::AnswerSaveDialog(desktop::SaveDialogAnswer::Cancel());
      } else if (top && IsWindow(top)) {
        Machine::CloseFromTitleBar(top);
      } else {
        return false;
      }
      return true;
    }
    return false;
  });

  const int exitCode =
      wWinMain(Machine::ModuleInstance(), nullptr, const_cast<PWSTR>(u""), SW_SHOWDEFAULT);
  platform::SetIdleHandler(nullptr);
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(stuckAt, "");

  EXPECT_TRUE(popupShownBeforeDialog);
  EXPECT_EQ(prompt.owner, top);
  EXPECT_EQ(prompt.title, u"Enregistrer le document Corventa");
  EXPECT_EQ(prompt.fileName, u"document");
  std::stringstream saved;
  saved << std::ifstream(folder_ / "Documents" / "notes.docx").rdbuf();
  EXPECT_EQ(saved.str(), "minutes of the meeting");
  EXPECT_EQ(download->resultFilePath, chosen);

  // The program is gone, and so is every pop-up window; the controller that
  // arrives late is closed and its request ended.
  EXPECT_FALSE(CurrentHostState());
  EXPECT_EQ(LivePopupWindows(), 0u);
  ASSERT_EQ(wv::HeldControllerCreations().size(), 1u);
  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_TRUE(pendingRequest->finished);
  EXPECT_EQ(pendingRequest->newWindow, wv::kNoWebView);
  for (const auto& controller : wv::GetJournal().controllers) {
    EXPECT_TRUE(controller.closed || !controller.completed || FAILED(controller.result));
  }
  EXPECT_TRUE(wv::PendingDeferrals().empty());
  EXPECT_EQ(wv::DoubleCompletedDeferrals(), 0);
  EXPECT_TRUE(wv::GetJournal().runtimeWindows.empty());
}

}  // namespace

}  // namespace corventa
