// The current host state: its start and end, and the queued tasks run from
// TaskMessage.
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "webview_host/bridge.h"
#include "webview_host/state.h"
#include "webview_host/web_view_host.h"

namespace corventa {

namespace {

using host_test::HostTest;

// Whether each TaskMessage that reached the window was claimed.
std::vector<bool>* g_claims = nullptr;

// Gives every message to the task queue first, like the host window.
LRESULT CALLBACK TopProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Every message goes to the task queue first. A claimed message returns 0 and never reaches
  // DefWindowProcW.
  bool claimed = RunQueuedHostTasks(message);
  // Only TaskMessage outcomes are recorded, one entry per message delivered to the window.
  if (message == TaskMessage && g_claims) g_claims->push_back(claimed);
  if (claimed) return 0;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The top window uses TopProc, so the TaskMessages that PostTask posts are run, and recorded, when
// Pump runs.
class HostStateTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    g_claims = &claims_;
    top_ = MakeWindow(u"HostStateTestTop", TopProc, WS_OVERLAPPEDWINDOW, nullptr, 800, 600);
    view_ = MakeWindow(u"HostStateTestView", nullptr, WS_CHILD | WS_VISIBLE, top_, 784, 561);
  }

  // The host is shut down while g_claims is still set, then the pointer is cleared so TopProc
  // stops writing into the freed fixture.
  void TearDown() override {
    ShutdownWebViewHost();
    g_claims = nullptr;
    HostTest::TearDown();
  }

  host_test::RecordingMessenger messenger_;
  HWND top_ = nullptr;
  HWND view_ = nullptr;
  std::vector<bool> claims_;
};

TEST_F(HostStateTest, InitializeCreatesAStartingStateAndRegistersTheBridge) {
  ASSERT_EQ(CurrentHostState(), nullptr);
  InitializeWebViewHost(&messenger_, top_, view_);
  auto state = CurrentHostState();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->topWindow, top_);
  EXPECT_EQ(state->viewWindow, view_);
  EXPECT_TRUE(state->alive);
  EXPECT_EQ(state->phase, "starting");
  EXPECT_TRUE(messenger_.HasHandler("com.corventa/webview2"));
  // Initialization registers the channel handler but sends no report and requests no browser
  // environment.
  EXPECT_TRUE(messenger_.sent().empty()) << "no report before the UI asks";
  EXPECT_TRUE(platform::webview2::GetJournal().environments.empty())
      << "no browser before \"initialize\"";
}

TEST_F(HostStateTest, InitializeAgainReleasesThePreviousState) {
  InitializeWebViewHost(&messenger_, top_, view_);
  std::weak_ptr<State> first = CurrentHostState();
  InitializeWebViewHost(&messenger_, top_, view_);
  // The expired weak_ptr shows the second call released the first state with no other owner left.
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(CurrentHostState());
}

TEST_F(HostStateTest, OneTaskMessageRunsEveryQueuedTaskInOrder) {
  InitializeWebViewHost(&messenger_, top_, view_);
  auto state = CurrentHostState();
  std::vector<std::string> order;
  state->PostTask([&] {
    order.push_back("first");
    // Queued while the pass runs: runs in the same pass.
    CurrentHostState()->PostTask([&] { order.push_back("third"); });
  });
  state->PostTask([&] { order.push_back("second"); });
  // PostTask only queues. Even a task queued from inside a running task waits for the pass.
  EXPECT_TRUE(order.empty()) << "tasks never run inside PostTask";

  host_test::Pump();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  // One message per task; the later ones find the queue empty and are still claimed.
  EXPECT_EQ(claims_, (std::vector<bool>{true, true, true}));
}

TEST_F(HostStateTest, TaskThatEndsTheHostStopsThePass) {
  InitializeWebViewHost(&messenger_, top_, view_);
  auto state = CurrentHostState();
  std::vector<std::string> order;
  state->PostTask([&] {
    order.push_back("first");
    ShutdownWebViewHost();
  });
  state->PostTask([&] { order.push_back("second"); });
  // Drops the test's own reference so that, once the first task shuts the host down, nothing keeps
  // the state for the second message.
  state.reset();

  host_test::Pump();
  EXPECT_EQ(order, std::vector<std::string>{"first"});
  // The first message was claimed; the second found no host state.
  EXPECT_EQ(claims_, (std::vector<bool>{true, false}));
}

TEST_F(HostStateTest, NoTaskRunsAfterShutdownAndTaskMessageFallsThrough) {
  InitializeWebViewHost(&messenger_, top_, view_);
  bool ran = false;
  CurrentHostState()->PostTask([&] { ran = true; });
  // The queued task is dropped with the state. The one TaskMessage still arrives but is not
  // claimed.
  ShutdownWebViewHost();

  host_test::Pump();
  EXPECT_FALSE(ran);
  EXPECT_EQ(claims_, std::vector<bool>{false});
  EXPECT_FALSE(RunQueuedHostTasks(TaskMessage));
}

TEST_F(HostStateTest, OnlyTaskMessageIsClaimed) {
  InitializeWebViewHost(&messenger_, top_, view_);
  // Neighbouring values (WM_APP and TaskMessage + 1) must fall through to the default handling.
  for (UINT message : {WM_SIZE, WM_APP, static_cast<UINT>(TaskMessage + 1), WM_NULL}) {
    SCOPED_TRACE(message);
    EXPECT_FALSE(RunQueuedHostTasks(message));
  }
  EXPECT_TRUE(RunQueuedHostTasks(TaskMessage));
}

}  // namespace

}  // namespace corventa
