// Work that arrives after the host window has closed: a main controller still
// being made, a cache clearing still running, an Alt+Left still queued. None
// of it may act on the session, report to the UI or move a browser.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser_test_support.h"

namespace corventa {

namespace {

using browser_test::AppUrl;
using browser_test::HostSession;
using browser_test::Pump;
namespace wv = platform::webview2;
namespace desktop = platform::desktop;

size_t NavigationsOf(wv::NavigationKind kind) {
  size_t count = 0;
  for (const auto& navigation : wv::GetJournal().navigations) {
    if (navigation.kind == kind) ++count;
  }
  return count;
}

TEST(LateCallbackTest, AMainControllerArrivingAfterShutdownIsClosedUnused) {
  HostSession session;
  wv::HoldControllerCreations(true);
  session.Call("initialize");
  Pump();
  ASSERT_EQ(wv::HeldControllerCreations().size(), 1u);

  ShutdownWebViewHost();
  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));
  Pump();

  const wv::ControllerRecord& controller = wv::GetJournal().controllers.at(0);
  EXPECT_TRUE(controller.completed);
  EXPECT_TRUE(controller.closed);
  // Never set up: no layout, no settings, no navigation, no report.
  EXPECT_EQ(controller.bounds.right, 0);
  EXPECT_TRUE(wv::GetJournal().settings.at(controller.webView).isWebMessageEnabled);
  EXPECT_TRUE(wv::GetJournal().navigations.empty());
  EXPECT_EQ(session.Phases(), std::vector<std::string>{"loading"});
}

TEST(LateCallbackTest, AClearingCompletingAfterShutdownReloadsNothing) {
  HostSession session;
  session.StartToReady();
  const std::u16string profile = session.UserDataFolder();
  wv::PutBrowsingData(profile, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, "stale.js", "old");
  desktop::ScriptMessageBoxAnswers({IDYES});
  ASSERT_EQ(session.Call("repairCache"), "success");
  ASSERT_EQ(wv::GetJournal().clears.size(), 1u);
  const size_t logBefore = session.Log().size();

  ShutdownWebViewHost();
  Pump();

  // The clearing did complete, and its handler left the ended session alone.
  EXPECT_TRUE(wv::BrowsingData(profile, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE).empty());
  EXPECT_EQ(NavigationsOf(wv::NavigationKind::Reload), 0u);
  EXPECT_EQ(session.Log().size(), logBefore);
}

// The window closes right after the key event, before the queued move runs:
// the move is dropped with the queue, and the State with it.
TEST(LateCallbackTest, AQueuedAltLeftIsDroppedAtShutdown) {
  HostSession session;
  session.StartToReady();
  wv::PageNavigate(session.MainId(), AppUrl(u"projects"), wv::Initiator::User);
  Pump();
  const wv::WebViewId main = session.MainId();
  std::weak_ptr<State> weak = session.state();

  size_t queuedByTheKey = 0;
  EventRegistrationToken token{};
  // Registered after the host's handler, so it runs right after it.
  session.state()->mainView->controller->add_AcceleratorKeyPressed(
      Callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [&](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) {
            if (std::shared_ptr<State> state = weak.lock()) queuedByTheKey = state->tasks.size();
            ShutdownWebViewHost();
            return S_OK;
          })
          .Get(),
      &token);
  const size_t logBefore = session.Log().size();

  platform::Machine::SetKeyDown(VK_MENU, true);
  wv::Outcome key = wv::PressKey(main, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_LEFT);
  Pump();

  EXPECT_TRUE(key->handled);
  EXPECT_EQ(queuedByTheKey, 1u);
  // The queued task held the State: dropping it let the State go.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(NavigationsOf(wv::NavigationKind::Back), 0u);
  EXPECT_EQ(session.Log().size(), logBefore);
}

}  // namespace

}  // namespace corventa
