// The commands in "failed" after the browser process has exited: the main
// view is still there but dead, so nothing may act on it or pretend it did,
// and Retry ("reload") builds a new browser.
#include <gtest/gtest.h>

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

class DeadBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.StartToReady();
    // Some history, so a live view could go back.
    wv::PageNavigate(session.MainId(), AppUrl(u"projects"), wv::Initiator::User);
    Pump();
    ASSERT_EQ(session.Log().back(), "state ready 10");
    dead = session.MainId();
    wv::FailProcess(dead, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    Pump();
    ASSERT_EQ(session.Phases().back(), bridge::kPhaseFailed);
    navigationsBefore = wv::GetJournal().navigations.size();
  }

  // Nothing reached the dead browser's network, and no new browser was made.
  void ExpectNothingStarted() const {
    EXPECT_EQ(wv::GetJournal().navigations.size(), navigationsBefore);
    EXPECT_EQ(wv::GetJournal().environments.size(), 1u);
    EXPECT_EQ(session.MainId(), dead);
  }

  HostSession session;
  wv::WebViewId dead = wv::kNoWebView;
  size_t navigationsBefore = 0;
};

// The dead view cannot say what history it has: Back and Forward go off.
TEST_F(DeadBrowserTest, TheFailedReportOffersNoHistoryAndTheViewIsGone) {
  EXPECT_EQ(session.Log().back(), "state failed 00");
  EXPECT_FALSE(session.ControllerOf(dead)->visible);
}

TEST_F(DeadBrowserTest, BackAndForwardDoNothing) {
  session.ui.ClearLog();
  EXPECT_EQ(session.Call("back"), "success");
  EXPECT_EQ(session.Call("forward"), "success");
  Pump();
  EXPECT_EQ(session.Log(),
            (std::vector<std::string>{"reply back success", "reply forward success"}));
  ExpectNothingStarted();
}

// The prompt is still shown (the main view exists), but nothing is cleared and
// no reload is attempted on the dead view.
TEST_F(DeadBrowserTest, RepairCacheClearsNothing) {
  desktop::ScriptMessageBoxAnswers({IDYES});
  session.ui.ClearLog();
  EXPECT_EQ(session.Call("repairCache"), "success");
  Pump();
  EXPECT_EQ(desktop::MessageBoxes().size(), 1u);
  EXPECT_TRUE(wv::GetJournal().clears.empty());
  EXPECT_EQ(session.Log(), std::vector<std::string>{"reply repairCache success"});
  ExpectNothingStarted();
}

// "initialize" would navigate the main view, which refuses: the UI hears
// "failed" again rather than nothing, and Retry then rebuilds.
TEST_F(DeadBrowserTest, InitializeReportsFailedAndRetryRebuilds) {
  session.ui.ClearLog();
  EXPECT_EQ(session.Call("initialize"), "success");
  Pump();
  EXPECT_EQ(session.Log(),
            (std::vector<std::string>{"state failed 00", "reply initialize success"}));
  ExpectNothingStarted();

  EXPECT_EQ(session.Call("reload"), "success");
  Pump();
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseReady);
  EXPECT_EQ(wv::GetJournal().environments.size(), 2u);
  EXPECT_TRUE(session.ControllerOf(dead)->closed);
  EXPECT_NE(session.MainId(), dead);
}

}  // namespace

}  // namespace corventa
