// Bounds of hosted web views: the main view below the toolbar band at the
// toolkit view's DPI, a pop-up filling its window.
#include <memory>
#include <string>

#include "host_test_support.h"
#include "webview_host/state.h"
#include "webview_host/web_view_host.h"

namespace corventa {

namespace {

using host_test::HostTest;
using platform::Machine;

// Prints a RECT for failure messages, since gtest has no printer for it.
std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

class LayoutTest : public HostTest {
 protected:
  // A top-level window on a monitor of `dpi` holding a child of the given
  // client size, a State on them and a browser view hosted in the child.
  void Build(UINT dpi, int width, int height) {
    // One monitor at `dpi`. Its second rectangle is 40 pixels shorter than the first.
    Machine::SetMonitors({{RECT{0, 0, 4000, 3000}, RECT{0, 0, 4000, 2960}, dpi}});
    top_ = MakeWindow(u"LayoutTestTop", nullptr, WS_OVERLAPPEDWINDOW, nullptr, 3000, 2000);
    view_ = MakeWindow(u"LayoutTestView", nullptr, WS_CHILD | WS_VISIBLE, top_, width, height);
    // The State has no messenger, so layout can be tested without the channel.
    state_ = std::make_shared<State>(top_, view_, nullptr);
    environment_ = MakeEnvironment();
  }

  // The controller is created in `parent`, and webView comes from that controller.
  std::shared_ptr<View> MakeView(ViewKind kind, HWND window, HWND parent) {
    auto view = std::make_shared<View>();
    view->window = window;
    view->kind = kind;
    view->state = state_;
    view->controller = MakeController(environment_.Get(), parent);
    view->controller->get_CoreWebView2(&view->webView);
    return view;
  }

  // Shutdown runs before the state is dropped, and the environment is released before the base
  // fixture tears down.
  void TearDown() override {
    if (state_) state_->Shutdown();
    state_.reset();
    environment_.Reset();
    HostTest::TearDown();
  }

  HWND top_ = nullptr;
  HWND view_ = nullptr;
  std::shared_ptr<State> state_;
  ComPtr<ICoreWebView2Environment> environment_;
};

TEST_F(LayoutTest, MainViewSitsBelowTheBandScaledToTheDpiAndClampedToTheClientArea) {
  struct Case {
    const char* name;
    UINT dpi;
    int width;
    int height;
    RECT expected;
  };
  // The band is 64 pixels at 96 DPI, scaled by dpi/96 and rounded to the nearest pixel. For
  // example, 100 DPI gives 66.7, so 67, and 110 DPI gives 73.3, so 73. The top is then clamped to
  // the client height: at 144 DPI the band of 96 exceeds a 90-pixel client, so the top is 90 and
  // the height zero.
  const Case cases[] = {
      {"96 DPI", 96, 1424, 861, {0, 64, 1424, 861}},
      {"120 DPI: an 80-pixel band", 120, 1780, 1076, {0, 80, 1780, 1076}},
      {"144 DPI", 144, 2136, 1292, {0, 96, 2136, 1292}},
      {"100 DPI: 66.7 rounds up", 100, 900, 700, {0, 67, 900, 700}},
      {"110 DPI: 73.3 rounds down", 110, 900, 700, {0, 73, 900, 700}},
      {"168 DPI: 112", 168, 900, 700, {0, 112, 900, 700}},
      {"a 50-pixel client area: zero height", 96, 1424, 50, {0, 50, 1424, 50}},
      {"band taller than the client at 144 DPI", 144, 800, 90, {0, 90, 800, 90}},
      {"exactly the band", 96, 800, 64, {0, 64, 800, 64}},
      {"no client area", 96, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row rebuilds the fixture, because Build creates new windows and a new State.
    TearDown();
    SetUp();
    Build(c.dpi, c.width, c.height);
    auto view = MakeView(ViewKind::Main, top_, view_);
    const auto* record = RecordOf(view->webView.Get());
    int notifications = record->parentPositionNotifications;

    LayoutWebView(*state_, view.get());

    RECT bounds{};
    view->controller->get_Bounds(&bounds);
    EXPECT_EQ(bounds, c.expected) << Text(bounds);
    // Every layout must also tell the web view its parent moved, exactly once.
    EXPECT_EQ(RecordOf(view->webView.Get())->parentPositionNotifications, notifications + 1);
  }
}

// Pop-up kinds ignore the band and the DPI and fill their own window's client area, here at 144
// DPI.
TEST_F(LayoutTest, PopupViewFillsItsOwnWindowWhateverTheDpi) {
  Build(144, 1000, 700);
  HWND popup = MakeWindow(u"LayoutTestPopup", nullptr, WS_POPUP, top_, 500, 600);
  for (ViewKind kind : {ViewKind::SignInPopup, ViewKind::BlobPopup}) {
    auto view = MakeView(kind, popup, popup);
    LayoutWebView(*state_, view.get());
    RECT bounds{};
    view->controller->get_Bounds(&bounds);
    EXPECT_EQ(bounds, (RECT{0, 0, 500, 600})) << Text(bounds);
  }
}

TEST_F(LayoutTest, ViewWithoutControllerIsLeftAlone) {
  Build(96, 800, 600);
  // A laid-out view beside it, which must not be touched either.
  auto other = MakeView(ViewKind::Main, top_, view_);
  // The first layout puts the other view at its bounds, which are then taken as the reference.
  LayoutWebView(*state_, other.get());
  RECT before{};
  other->controller->get_Bounds(&before);
  const auto* record = RecordOf(other->webView.Get());
  const int notifications = record->parentPositionNotifications;

  auto view = std::make_shared<View>();
  view->window = top_;
  view->state = state_;
  // Neither a view without a controller nor a null view may fail or move the other view.
  LayoutWebView(*state_, view.get());
  LayoutWebView(*state_, nullptr);

  EXPECT_EQ(view->controller, nullptr);
  RECT after{};
  other->controller->get_Bounds(&after);
  EXPECT_EQ(after, before) << Text(after);
  EXPECT_EQ(record->parentPositionNotifications, notifications);
}

TEST_F(LayoutTest, MainLayoutFollowsTheCurrentStateOnlyWhileItIsAlive) {
  Build(96, 800, 600);
  host_test::RecordingMessenger messenger;
  InitializeWebViewHost(&messenger, top_, view_);
  auto current = CurrentHostState();
  current->mainView = MakeView(ViewKind::Main, top_, view_);
  // The extra reference keeps the controller readable after ShutdownWebViewHost releases the main
  // view. The Release at the end balances it.
  auto* controller = current->mainView->controller.Get();
  controller->AddRef();

  LayoutMainWebView();
  RECT bounds{};
  controller->get_Bounds(&bounds);
  // LayoutMainWebView lays out the current host state's main view: 800 by 600 below the 64-pixel
  // band.
  EXPECT_EQ(bounds, (RECT{0, 64, 800, 600}));

  // Once the session has ended the main view is gone and nothing is laid out.
  MoveWindow(view_, 0, 0, 700, 500, TRUE);
  // With the state marked not alive, resizing the child changes nothing. alive is restored before
  // ShutdownWebViewHost so the shutdown runs on a live state.
  current->alive = false;
  LayoutMainWebView();
  controller->get_Bounds(&bounds);
  EXPECT_EQ(bounds, (RECT{0, 64, 800, 600}));
  current->alive = true;
  ShutdownWebViewHost();
  controller->Release();
}

}  // namespace

}  // namespace corventa
