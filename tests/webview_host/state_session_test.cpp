// The session record on its own: phase reports, the task queue and the end
// of a session.
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "platform/toolkit/method_channel.h"
#include "webview_host/bridge.h"
#include "webview_host/state.h"
#include "webview_host/web_view_host.h"

namespace corventa {

namespace {

using host_test::HostTest;
using host_test::Report;
using host_test::Reports;

class StateTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    top_ = MakeWindow(u"StateTestTop", nullptr, WS_OVERLAPPEDWINDOW, nullptr, 800, 600);
    view_ = MakeWindow(u"StateTestView", nullptr, WS_CHILD | WS_VISIBLE, top_, 784, 561);
    ASSERT_NE(top_, nullptr);
    ASSERT_NE(view_, nullptr);
    state_ = std::make_shared<State>(
        top_, view_,
        std::make_unique<toolkit::MethodChannel>(&messenger_, bridge::kChannel,
                                                 &toolkit::StandardMethodCodec::GetInstance()));
  }

  void TearDown() override {
    if (state_) state_->Shutdown();
    state_.reset();
    HostTest::TearDown();
  }

  std::vector<Report> SentReports() const { return Reports(messenger_.sent(), bridge::kChannel); }

  host_test::RecordingMessenger messenger_;
  HWND top_ = nullptr;
  HWND view_ = nullptr;
  std::shared_ptr<State> state_;
};

TEST_F(StateTest, NewStateStartsAliveInStartingWithNothingSent) {
  EXPECT_TRUE(state_->alive);
  EXPECT_EQ(state_->phase, "starting");
  EXPECT_FALSE(state_->environmentPending);
  EXPECT_FALSE(state_->runtimeFound);
  EXPECT_FALSE(state_->mainView);
  EXPECT_EQ(state_->topWindow, top_);
  EXPECT_EQ(state_->viewWindow, view_);
  EXPECT_EQ(state_->channel->name(), "com.corventa/webview2");
  EXPECT_TRUE(messenger_.sent().empty());
}

TEST_F(StateTest, ReportWithoutBrowserCarriesFalseFlagsAndIsSentOnEveryCall) {
  state_->SetPhase("runtimeMissing");
  // A main view whose browser does not exist yet still reads as no history.
  state_->mainView = std::make_shared<View>();
  state_->mainView->window = top_;
  state_->mainView->state = state_;
  state_->SetPhase("loading");
  state_->SetPhase("loading");
  state_->SetPhase(state_->phase);  // a re-send passes the stored phase itself

  auto reports = SentReports();
  ASSERT_EQ(reports.size(), 4u);
  const char* expected[] = {"runtimeMissing", "loading", "loading", "loading"};
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].phase, expected[i]);
    EXPECT_FALSE(reports[i].canGoBack);
    EXPECT_FALSE(reports[i].canGoForward);
    EXPECT_EQ(reports[i].entries, 3u);
  }
  EXPECT_EQ(state_->phase, "loading");
}

TEST_F(StateTest, ReportReadsBackAndForwardOfTheMainBrowser) {
  auto environment = MakeEnvironment();
  auto controller = MakeController(environment.Get(), view_);
  ASSERT_TRUE(controller != nullptr);
  ComPtr<ICoreWebView2> webView;
  ASSERT_TRUE(SUCCEEDED(controller->get_CoreWebView2(&webView)));
  webView->Navigate(u"https://one.example/");
  host_test::Pump();
  webView->Navigate(u"https://two.example/");
  host_test::Pump();

  state_->mainView = std::make_shared<View>();
  state_->mainView->window = top_;
  state_->mainView->state = state_;
  state_->mainView->controller = controller;
  state_->mainView->webView = webView;

  state_->SetPhase("ready");
  webView->GoBack();
  host_test::Pump();
  state_->SetPhase("ready");

  auto reports = SentReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[0].canGoBack);
  EXPECT_FALSE(reports[0].canGoForward);
  EXPECT_FALSE(reports[1].canGoBack);
  EXPECT_TRUE(reports[1].canGoForward);
}

TEST_F(StateTest, PostTaskQueuesWithOneTaskMessagePerTaskAndRunsNothing) {
  int runs = 0;
  state_->PostTask([&runs] { ++runs; });
  state_->PostTask([&runs] { ++runs; });

  EXPECT_EQ(state_->tasks.size(), 2u);
  EXPECT_EQ(runs, 0);
  MSG msg;
  int messages = 0;
  while (PeekMessageW(&msg, top_, TaskMessage, TaskMessage, PM_REMOVE)) {
    ++messages;
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 0);
  }
  EXPECT_EQ(messages, 2);
}

TEST_F(StateTest, AfterShutdownSetPhaseAndPostTaskDoNothing) {
  state_->Shutdown();
  int runs = 0;
  state_->SetPhase("ready");
  state_->PostTask([&runs] { ++runs; });
  host_test::Pump();

  EXPECT_FALSE(state_->alive);
  EXPECT_EQ(state_->phase, "starting");
  EXPECT_TRUE(messenger_.sent().empty());
  EXPECT_TRUE(state_->tasks.empty());
  EXPECT_EQ(host_test::CountQueued(top_, TaskMessage), 0);
  EXPECT_EQ(runs, 0);
}

// Records, as each pop-up window is destroyed, what the session had already
// done to it and to the other views.
struct ShutdownLog {
  std::vector<std::string> lines;
  std::vector<platform::webview2::WebViewId> webViews;  // pop-up 1, pop-up 2, main
  std::vector<HWND> popups;
};
ShutdownLog* g_log = nullptr;

LRESULT CALLBACK PopupProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY && g_log) {
    std::string line = "destroy " + std::to_string(hwnd == g_log->popups[0] ? 1 : 2);
    line += " userData=" + std::to_string(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    for (auto webView : g_log->webViews) {
      line += HostTest::RecordOf(webView)->closed ? " closed" : " open";
    }
    g_log->lines.push_back(line);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(StateTest, ShutdownClosesPopupsInOrderThenTheMainViewAndDropsTasksUnrun) {
  ShutdownLog log;
  g_log = &log;
  auto environment = MakeEnvironment();

  auto makeView = [&](HWND window, HWND parent, ViewKind kind) {
    auto view = std::make_shared<View>();
    view->window = window;
    view->kind = kind;
    view->state = state_;
    view->controller = MakeController(environment.Get(), parent);
    view->controller->get_CoreWebView2(&view->webView);
    log.webViews.push_back(platform::webview2::WebViewOf(view->webView.Get()));
    return view;
  };
  for (int i = 0; i < 2; ++i) {
    HWND popup = MakeWindow(u"StateTestPopup", PopupProc, WS_OVERLAPPEDWINDOW, top_, 500, 600);
    log.popups.push_back(popup);
    auto view = makeView(popup, popup, i == 0 ? ViewKind::SignInPopup : ViewKind::BlobPopup);
    SetWindowLongPtrW(popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view.get()));
    state_->popups.push_back(view);
  }
  state_->mainView = makeView(top_, view_, ViewKind::Main);
  state_->environment = environment;
  environment.Reset();

  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  bool ran = false;
  state_->PostTask([sentinel, &ran] { ran = true; });
  sentinel.reset();

  state_->Shutdown();
  g_log = nullptr;

  EXPECT_EQ(log.lines, (std::vector<std::string>{"destroy 1 userData=0 closed open open",
                                                 "destroy 2 userData=0 closed closed open"}));
  for (auto webView : log.webViews) EXPECT_TRUE(RecordOf(webView)->closed);
  EXPECT_FALSE(IsWindow(log.popups[0]));
  EXPECT_FALSE(IsWindow(log.popups[1]));
  EXPECT_TRUE(IsWindow(top_));
  EXPECT_FALSE(state_->alive);
  EXPECT_TRUE(state_->popups.empty());
  EXPECT_EQ(state_->mainView, nullptr);
  EXPECT_TRUE(state_->environment == nullptr);
  EXPECT_TRUE(state_->tasks.empty());
  EXPECT_TRUE(watch.expired()) << "a dropped task must release what it holds";

  host_test::Pump();
  EXPECT_FALSE(ran);
}

}  // namespace

}  // namespace corventa
