// HostWindow with the real toolkit engine (running bridge_test_ui as its UI
// library), the simulated browser runtime and the Win32 stand-in.
#include "shell/host_window.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/toolkit_control.h"
#include "tests/webview_host/host_test_support.h"
#include "webview_host/state.h"
#include "webview_host/web_view_host.h"

namespace corventa {

#ifndef BRIDGE_TEST_UI_LIBRARY
#error "BRIDGE_TEST_UI_LIBRARY must name the bridge test UI library"
#endif

// The toolkit's answer to top-level messages, seen by these tests: every
// message the host window forwards is recorded, and a test can make the
// toolkit claim one. (The test links with --wrap for this function.)
namespace {
// Shared by the wrapped toolkit function and the tests. SetUp and TearDown replace it with a fresh
// value, so no test inherits another's messages or claim.
struct ToolkitSeam {
  std::vector<UINT> forwarded;
  // When set, the wrapper answers this message itself with claimedResult instead of passing it to
  // the real toolkit function.
  std::optional<UINT> claimed;
  LRESULT claimedResult = 0;
  // What the main web view's bounds were when each WM_SIZE reached the toolkit.
  std::vector<RECT> boundsAtSize;
  // Set by AddMainView. While it is null, WM_SIZE records no bounds.
  ICoreWebView2Controller* mainController = nullptr;
};
ToolkitSeam g_seam;
}  // namespace

// With the linker's --wrap, this name reaches the toolkit's real function, while callers of the
// plain name land in the wrapper below.
extern "C" bool __real_ToolkitDesktopViewControllerHandleTopLevelWindowProc(
    ToolkitDesktopViewControllerRef, HWND, UINT, WPARAM, LPARAM, LRESULT*);

// Every message the host window forwards lands here first. For WM_SIZE it snapshots the main web
// view's bounds before the toolkit acts, which lets a test see whether the web view was resized
// earlier. A claimed message returns true with the claimed result and never reaches the toolkit.
extern "C" bool __wrap_ToolkitDesktopViewControllerHandleTopLevelWindowProc(
    ToolkitDesktopViewControllerRef controller, HWND hwnd, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result) {
  g_seam.forwarded.push_back(message);
  if (message == WM_SIZE && g_seam.mainController) {
    RECT bounds{};
    g_seam.mainController->get_Bounds(&bounds);
    g_seam.boundsAtSize.push_back(bounds);
  }
  if (g_seam.claimed && *g_seam.claimed == message) {
    *result = g_seam.claimedResult;
    return true;
  }
  return __real_ToolkitDesktopViewControllerHandleTopLevelWindowProc(controller, hwnd, message,
                                                                     wparam, lparam, result);
}

namespace {

namespace fs = std::filesystem;
using platform::Machine;
using toolkit::control::PumpMessages;

// At 96 DPI the top-level window is created at 10,10 with 1440 x 900.
constexpr WindowPoint kOrigin{10, 10};
constexpr WindowSize kSize{1440, 900};

// Formats a RECT for failure messages.
std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// Exposes the destroying hook to the tests.
class ProbeHostWindow : public HostWindow {
 public:
  using HostWindow::HostWindow;
  using HostWindow::OnWindowDestroying;
};

class HostWindowTest : public host_test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    g_seam = ToolkitSeam();
    // The engine project "data" needs an assets folder, an ICU data file (any content will do) and
    // the UI library copied as app.so. Removing app.so is how one test makes view creation fail.
    fs::create_directories(folder_ / "data" / "toolkit_assets");
    std::ofstream(folder_ / "data" / "icudtl.dat") << "icu";
    fs::copy_file(BRIDGE_TEST_UI_LIBRARY, folder_ / "data" / "app.so");
    toolkit::control::SetEngineBaseFolder(folder_.string());
  }

  void TearDown() override {
    // Teardown runs in this order: the window goes first, then any host still running is shut
    // down, then pending messages are drained. Only after that is the engine's folder cleared and
    // the seam emptied.
    window_.reset();
    ShutdownWebViewHost();
    PumpMessages();
    toolkit::control::SetEngineBaseFolder("");
    g_seam = ToolkitSeam();
    HostTest::TearDown();
  }

  // Creates the host window; its first frame is not drawn yet.
  HWND Create() {
    window_ = std::make_unique<ProbeHostWindow>(toolkit::EngineProject(u"data"));
    EXPECT_TRUE(window_->CreateTopLevel(u"Corventa", kOrigin, kSize));
    return window_->NativeHandle();
  }

  // Gives the current host state a main web view in the toolkit's view.
  std::shared_ptr<View> AddMainView() {
    // The controller is created on the host's view window and registered in the seam so WM_SIZE
    // snapshots its bounds. The environment is kept in a member so it lives as long as the test.
    auto state = CurrentHostState();
    auto view = std::make_shared<View>();
    view->window = state->topWindow;
    view->kind = ViewKind::Main;
    view->state = state;
    environment_ = MakeEnvironment();
    view->controller = MakeController(environment_.Get(), state->viewWindow);
    view->controller->get_CoreWebView2(&view->webView);
    state->mainView = view;
    g_seam.mainController = view->controller.Get();
    return view;
  }

  static RECT BoundsOf(const std::shared_ptr<View>& view) {
    RECT bounds{};
    view->controller->get_Bounds(&bounds);
    return bounds;
  }

  // The bridge test UI shows its log lines as text nodes in the toolkit's semantics tree. This
  // collects them in tree order.
  static std::vector<std::string> UiTexts() {
    std::vector<std::string> texts;
    for (const auto& node : toolkit::control::Semantics()) {
      if (node.kind == "text") texts.push_back(node.text);
    }
    return texts;
  }

  static bool UiLogged(const std::string& line) {
    auto texts = UiTexts();
    return std::find(texts.begin(), texts.end(), line) != texts.end();
  }

  // Counts the show calls made for this window, and checks that every one of them used
  // SW_SHOWNORMAL.
  static int ShowCallsFor(HWND hwnd) {
    int count = 0;
    for (const auto& call : Machine::ShowCalls()) {
      if (call.hwnd != hwnd) continue;
      ++count;
      EXPECT_EQ(call.command, SW_SHOWNORMAL);
    }
    return count;
  }

  std::unique_ptr<ProbeHostWindow> window_;
  ComPtr<ICoreWebView2Environment> environment_;
};

TEST_F(HostWindowTest, StaysHiddenUntilTheFirstFrameAndIsShownExactlyOnce) {
  HWND hwnd = Create();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(ShowCallsFor(hwnd), 0);
  EXPECT_EQ(toolkit::control::FrameCount(), 0u);

  // Pumping lets the toolkit draw its first frame, and that frame is what makes the host show the
  // window.
  PumpMessages();
  EXPECT_GE(toolkit::control::FrameCount(), 1u);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(ShowCallsFor(hwnd), 1);

  // Later frames show nothing again.
  Machine::ResizeWindow(hwnd, 1200, 800);
  // A resize produces further frames. The show count must stay at one.
  PumpMessages();
  EXPECT_GE(toolkit::control::FrameCount(), 2u);
  EXPECT_EQ(ShowCallsFor(hwnd), 1);
}

TEST_F(HostWindowTest, HostsTheToolkitViewAndStartsTheWebViewHostOnIt) {
  HWND hwnd = Create();
  HWND view = toolkit::control::ViewWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(GetParent(view), hwnd);
  RECT top{}, child{};
  GetClientRect(hwnd, &top);
  GetClientRect(view, &child);
  // The toolkit's view fills the top window's client area exactly and holds the keyboard focus.
  EXPECT_EQ(child, top);
  EXPECT_EQ(GetFocus(), view);

  auto state = CurrentHostState();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->topWindow, hwnd);
  EXPECT_EQ(state->viewWindow, view);
  // The host state records both windows and starts in the "starting" phase.
  EXPECT_EQ(state->phase, "starting");

  // The UI's "initialize" after its first frame finds the host's handler.
  PumpMessages();
  EXPECT_TRUE(UiLogged("initialize: success")) << ::testing::PrintToString(UiTexts());
}

TEST_F(HostWindowTest, WithoutAToolkitViewCreationFailsAndNothingIsEverShown) {
  // Without the UI library the toolkit cannot create its view, so CreateTopLevel fails. stderr is
  // captured to keep the toolkit's complaint out of the log.
  fs::remove(folder_ / "data" / "app.so");
  window_ = std::make_unique<ProbeHostWindow>(toolkit::EngineProject(u"data"));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(window_->CreateTopLevel(u"Corventa", kOrigin, kSize));
  ::testing::internal::GetCapturedStderr();
  PumpMessages();
  EXPECT_EQ(CurrentHostState(), nullptr);
  EXPECT_FALSE(toolkit::control::IsEngineRunning());
  // No show call was made and every window still alive is hidden.
  EXPECT_TRUE(Machine::ShowCalls().empty());
  for (const auto& window : Machine::LiveWindows()) EXPECT_FALSE(window.visible);
}

TEST_F(HostWindowTest, ResizeGoesToTheToolkitFirstThenTheViewAndTheWebView) {
  HWND hwnd = Create();
  PumpMessages();
  auto mainView = AddMainView();
  HWND view = toolkit::control::ViewWindow();

  // Back to 1440 x 900 at 96 DPI: a client area of 1424 x 861.
  Machine::ResizeWindow(hwnd, 1300, 800);
  // Cleared after the first resize, so front() is the snapshot from the first WM_SIZE of the
  // resize to 1440 x 900.
  g_seam.boundsAtSize.clear();
  RECT before = BoundsOf(mainView);
  Machine::ResizeWindow(hwnd, 1440, 900);
  ASSERT_FALSE(g_seam.boundsAtSize.empty());
  EXPECT_EQ(g_seam.boundsAtSize.front(), before) << "the toolkit sees WM_SIZE first";
  // At 1300 x 800 the client area is 1284 x 761, since the frame takes 16 wide and 39 high at 96
  // DPI. The web view starts 64 down, filling (0, 64, 1284, 761).
  EXPECT_EQ(before, (RECT{0, 64, 1284, 761}));
  RECT child{};
  GetClientRect(view, &child);
  EXPECT_EQ(child, (RECT{0, 0, 1424, 861}));
  // After the resize the web view keeps its 64 top inset and fills the new 1424 x 861 client area.
  EXPECT_EQ(BoundsOf(mainView), (RECT{0, 64, 1424, 861})) << Text(BoundsOf(mainView));

  // A WM_SIZE the toolkit claims goes no further: neither the view nor the
  // web view is resized, and the toolkit's result is the answer.
  g_seam.claimed = WM_SIZE;
  g_seam.claimedResult = 1234;
  Machine::ResizeWindow(hwnd, 1200, 800);
  GetClientRect(view, &child);
  EXPECT_EQ(child, (RECT{0, 0, 1424, 861}));
  EXPECT_EQ(BoundsOf(mainView), (RECT{0, 64, 1424, 861}));
  // A WM_SIZE sent directly shows that the claimed 1234 becomes SendMessageW's return value.
  EXPECT_EQ(SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1000, 700)), 1234);
}

TEST_F(HostWindowTest, DpiChangeLaysTheWebViewOutAtTheNewScale) {
  // The second monitor runs at 144 DPI, 1.5 times the first.
  Machine::SetMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                        {RECT{1920, 0, 5760, 2160}, RECT{1920, 0, 5760, 2120}, 144}});
  HWND hwnd = Create();
  PumpMessages();
  auto mainView = AddMainView();

  Machine::MoveToMonitor(hwnd, 1);
  RECT client{};
  GetClientRect(toolkit::control::ViewWindow(), &client);
  // The web view's top inset scales with DPI, so 64 at 96 DPI becomes 96 at 144. It still reaches
  // the view's right and bottom edges.
  EXPECT_EQ(BoundsOf(mainView), (RECT{0, 96, client.right, client.bottom}))
      << Text(BoundsOf(mainView));
  EXPECT_NE(std::find(g_seam.forwarded.begin(), g_seam.forwarded.end(), WM_DPICHANGED),
            g_seam.forwarded.end());
}

TEST_F(HostWindowTest, FontChangeReloadsTheToolkitFontsWithoutLayout) {
  HWND hwnd = Create();
  PumpMessages();
  auto mainView = AddMainView();
  // The resize happens before the baseline is read, so only the font change could move the count.
  Machine::ResizeWindow(hwnd, 1300, 800);
  int notifications = RecordOf(mainView->webView.Get())->parentPositionNotifications;

  SendMessageW(hwnd, WM_FONTCHANGE, 0, 0);
  PumpMessages();
  EXPECT_TRUE(UiLogged("fonts changed"));
  // An unchanged count of parent-position notifications means the font change laid nothing out
  // again.
  EXPECT_EQ(RecordOf(mainView->webView.Get())->parentPositionNotifications, notifications);
}

TEST_F(HostWindowTest, TaskMessageIsTheHostsWhileItRunsAndFallsThroughOtherwise) {
  HWND hwnd = Create();
  PumpMessages();
  bool ran = false;
  CurrentHostState()->PostTask([&ran] { ran = true; });
  PumpMessages();
  EXPECT_TRUE(ran);
  auto count = [] {
    return std::count(g_seam.forwarded.begin(), g_seam.forwarded.end(), TaskMessage);
  };
  // The task ran, yet the seam saw no TaskMessage, so the host consumed it.
  EXPECT_EQ(count(), 0) << "a claimed TaskMessage never reaches the toolkit";

  ShutdownWebViewHost();
  // With no host state, TaskMessage is passed on to the toolkit, and the reply here is 0.
  EXPECT_EQ(SendMessageW(hwnd, TaskMessage, 0, 0), 0);
  EXPECT_EQ(count(), 1) << "without a host state TaskMessage goes on to the toolkit";
}

TEST_F(HostWindowTest, CommandsAfterTheHostHasEndedAreNotImplemented) {
  Create();
  PumpMessages();
  // The first step of the window's destruction, with the toolkit still up.
  ShutdownWebViewHost();
  ASSERT_TRUE(toolkit::control::Tap("send reload"));
  PumpMessages();
  // Once the host has ended, the UI's "send reload" command finds no handler and logs
  // notImplemented.
  EXPECT_TRUE(UiLogged("send reload: notImplemented")) << ::testing::PrintToString(UiTexts());
}

// Records, when the toolkit's view goes away, what the host had done by then.
struct DestroyProbe {
  // These start as the opposite of the expected outcome: sawHostState true, mainControllerClosed
  // false. A WM_DESTROY that never reached ProbeProc therefore fails both checks below.
  bool sawHostState = true;
  bool mainControllerClosed = false;
  platform::webview2::WebViewId mainWebView = 0;
};
DestroyProbe* g_probe = nullptr;

// Runs as the toolkit's view and its children are destroyed. At that moment it records whether a
// host state still exists and whether the main web view's controller was already closed.
LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY && g_probe) {
    g_probe->sawHostState = CurrentHostState() != nullptr;
    g_probe->mainControllerClosed = host_test::HostTest::RecordOf(g_probe->mainWebView)->closed;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(HostWindowTest, DestroyingTheWindowEndsTheWebViewHostBeforeTheToolkit) {
  HWND hwnd = Create();
  PumpMessages();
  auto mainView = AddMainView();
  DestroyProbe probe;
  probe.mainWebView = platform::webview2::WebViewOf(mainView->webView.Get());
  g_probe = &probe;
  // A child of the toolkit's view: destroyed with it, when the engine goes.
  ASSERT_NE(
      MakeWindow(u"HostWindowProbe", ProbeProc, WS_CHILD, toolkit::control::ViewWindow(), 10, 10),
      nullptr);
  bool ran = false;
  CurrentHostState()->PostTask([&ran] { ran = true; });
  // Dropping the test's reference leaves the main view held only by the host state.
  mainView.reset();

  DestroyWindow(hwnd);
  g_probe = nullptr;
  // The host had already ended, and the main controller was closed, before the toolkit's view was
  // destroyed.
  EXPECT_FALSE(probe.sawHostState);
  EXPECT_TRUE(probe.mainControllerClosed);
  EXPECT_FALSE(toolkit::control::IsEngineRunning());
  EXPECT_EQ(CurrentHostState(), nullptr);
  PumpMessages();
  // The task posted before destruction never runs, not even after pumping.
  EXPECT_FALSE(ran);
  EXPECT_TRUE(Machine::QuitMessages().empty()) << "exit on close was not asked for";
}

TEST_F(HostWindowTest, DestroyingBeforeAnyCreationDoesNothing) {
  ProbeHostWindow window{toolkit::EngineProject(u"data")};
  // With no window or host yet, the hook finds nothing to end and creates no window.
  window.OnWindowDestroying();
  EXPECT_EQ(CurrentHostState(), nullptr);
  EXPECT_FALSE(toolkit::control::IsEngineRunning());
  EXPECT_EQ(Machine::LiveWindowCount(), 0u);
}

TEST_F(HostWindowTest, ObjectDestroyedWithItsWindowUpStillEndsTheHostFirst) {
  Create();
  PumpMessages();
  ASSERT_TRUE(CurrentHostState());
  // Destroying the object while its window is still up must still end the host and stop the
  // engine.
  window_.reset();
  EXPECT_EQ(CurrentHostState(), nullptr);
  EXPECT_FALSE(toolkit::control::IsEngineRunning());
}

}  // namespace

}  // namespace corventa
