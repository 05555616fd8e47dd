// Navigation: the network's answers, cancellation, supersession and history.
#include "runtime_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture for the navigation tests: each test starts with a fresh default view whose raised events
// are recorded in log_ as text lines, so a test can compare the whole event sequence as one
// vector.
class NavigationTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    view_ = CreateDefaultView();
    ASSERT_NE(view_.webView, nullptr);
    // Watching right after the view is created means every event the view raises during a test
    // body ends up in log_, including those of the first navigation.
    log_.Watch(view_.webView.Get());
  }

  // Asserts the call is accepted, then runs Pump so the queued events of this navigation are in
  // log_ when it returns; a delayed answer (see ADelayedAnswerWaitsForTheClock) still needs
  // Advance before it completes.
  void Navigate(const std::u16string& uri) {
    ASSERT_EQ(view_.webView->Navigate(uri.c_str()), S_OK);
    Pump();
  }

  // value starts FALSE, so if the getter leaves it untouched the result reads as false;
  // CanGoForward below works the same way.
  bool CanGoBack() {
    BOOL value = FALSE;
    view_.webView->get_CanGoBack(&value);
    return value;
  }
  bool CanGoForward() {
    BOOL value = FALSE;
    view_.webView->get_CanGoForward(&value);
    return value;
  }

  Hosted view_;
  EventLog log_;
};

// Each case gives the network answer for url, the exact log lines expected and the source the view
// must end on; a "history" line sits between start and completion, and a redirect adds a second
// starting line marked redirected.
TEST_F(NavigationTest, EventsFollowWhatTheNetworkAnswers) {
  struct Case {
    const char* name;
    wv::UrlAnswer answer;
    Lines expected;
    std::u16string source;
  };
  const std::u16string url = u"https://app.example/page";
  std::vector<Case> cases;
  cases.push_back(
      {"200",
       wv::UrlAnswer::Page("hello"),
       {"starting https://app.example/page", "history", "completed ok http 200 error 0"},
       url});
  cases.push_back(
      {"404",
       wv::UrlAnswer::Status(404),
       {"starting https://app.example/page", "history", "completed fail http 404 error 0"},
       url});
  // Status(404) alone completes as "fail"; setting reportSuccess changes only that word to "ok"
  // while the logged HTTP status stays 404.
  auto reported = wv::UrlAnswer::Status(404);
  reported.reportSuccess = true;
  cases.push_back(
      {"404 reported as success",
       reported,
       {"starting https://app.example/page", "history", "completed ok http 404 error 0"},
       url});
  cases.push_back(
      {"network error",
       wv::UrlAnswer::Error(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED),
       {"starting https://app.example/page", "history", "completed fail http 0 error 13"},
       url});
  cases.push_back(
      {"redirect",
       wv::UrlAnswer::Redirect(u"https://login.example/signin"),
       {"starting https://app.example/page", "starting https://login.example/signin redirected",
        "history", "completed ok http 200 error 0"},
       u"https://login.example/signin"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case resets the runtime and builds a new view and log, so answers, journal and history
    // from the case before cannot leak in; the check for exactly one journalled navigation relies
    // on this.
    wv::ResetRuntime();
    view_ = CreateDefaultView();
    log_ = EventLog();
    log_.Watch(view_.webView.Get());
    wv::SetAnswer(url, c.answer);

    ASSERT_EQ(view_.webView->Navigate(url.c_str()), S_OK);
    // Events are queued, not raised inside Navigate: log_ must stay empty until Pump runs.
    EXPECT_TRUE(log_.lines.empty()) << "raised inside Navigate";
    Pump();
    EXPECT_EQ(log_.lines, c.expected);
    // In the redirect case both the source and the journal's finalUri are the redirect target
    // rather than url, and the journal still counts one navigation.
    EXPECT_EQ(SourceOf(view_.webView.Get()), c.source);
    ASSERT_EQ(wv::GetJournal().navigations.size(), 1u);
    EXPECT_EQ(wv::GetJournal().navigations[0].finalUri, c.source);
  }
}

// Only the starting line exists until the clock covers the whole delay: Advance(4'999'999) leaves
// one line, and the final Advance(1) brings the total to 5'000'000 and the completion.
TEST_F(NavigationTest, ADelayedAnswerWaitsForTheClock) {
  wv::SetAnswer(u"https://app.example/slow", wv::UrlAnswer::Page().WithDelay(5'000'000));
  Navigate(u"https://app.example/slow");
  EXPECT_EQ(log_.lines, (Lines{"starting https://app.example/slow"}));
  Advance(4'999'999);
  EXPECT_EQ(log_.lines.size(), 1u);
  Advance(1);
  EXPECT_EQ(log_.lines.back(), "completed ok http 200 error 0");
}

// The first navigation gives the view a page to stay on; the log is cleared so only the cancelled
// navigation's lines are compared.
TEST_F(NavigationTest, CancelledStartCompletesAsCanceledAndLoadsNothing) {
  Navigate(u"https://app.example/");
  log_.lines.clear();
  EventRegistrationToken token;
  view_.webView->add_NavigationStarting(
      Callback<ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  // Initiator::User adds the " user" suffix to the starting line; the cancelled start yields a
  // failing completion with no "history" line, and the source stays on the earlier page.
  ASSERT_TRUE(wv::PageNavigate(view_.id, u"https://elsewhere.example/", wv::Initiator::User));
  Pump();
  EXPECT_EQ(log_.lines,
            (Lines{"starting https://elsewhere.example/ user", "completed fail http 0 error 14"}));
  EXPECT_EQ(SourceOf(view_.webView.Get()), u"https://app.example/");
  EXPECT_EQ(wv::GetJournal().navigations.back().result, wv::NavigationResult::Cancelled);
}

// A newer navigation supersedes one in flight: a start that was raised gets
// its canceled completion; a start not yet raised is never raised.
TEST_F(NavigationTest, NewerNavigationSupersedesTheOneInFlight) {
  // The slow answer is still pending when the second Navigate runs, so the slow navigation, whose
  // start was already raised, is completed as failed before the fast one starts.
  wv::SetAnswer(u"https://app.example/slow", wv::UrlAnswer::Page().WithDelay(1'000'000));
  Navigate(u"https://app.example/slow");
  Navigate(u"https://app.example/fast");
  EXPECT_EQ(
      log_.lines,
      (Lines{"starting https://app.example/slow", "completed fail http 0 error 14",
             "starting https://app.example/fast", "history", "completed ok http 200 error 0"}));
  // When the delay elapses no line is added: the late answer is dropped, and the journal marks the
  // first navigation Superseded.
  Advance(1'000'000);  // the slow answer arrives too late to matter
  EXPECT_EQ(log_.lines.size(), 5u);
  EXPECT_EQ(SourceOf(view_.webView.Get()), u"https://app.example/fast");
  EXPECT_EQ(wv::GetJournal().navigations[0].result, wv::NavigationResult::Superseded);

  log_.lines.clear();
  // No Pump between the two calls: the first start was never raised, so it produces no lines at
  // all and only the second navigation's three lines appear.
  view_.webView->Navigate(u"https://app.example/one");
  view_.webView->Navigate(u"https://app.example/two");
  Pump();
  EXPECT_EQ(log_.lines, (Lines{"starting https://app.example/two", "history",
                               "completed ok http 200 error 0"}));
}

TEST_F(NavigationTest, HistoryMovesBackForwardAndTruncates) {
  // A fresh view sits on about:blank with nothing to go back to; GoBack and Reload there raise no
  // events yet both return S_OK.
  EXPECT_EQ(SourceOf(view_.webView.Get()), u"about:blank");
  EXPECT_FALSE(CanGoBack());
  // No history: nothing happens, and the call still succeeds.
  EXPECT_EQ(view_.webView->GoBack(), S_OK);
  EXPECT_EQ(view_.webView->Reload(), S_OK);
  Pump();
  EXPECT_TRUE(log_.lines.empty());

  Navigate(u"https://app.example/a");
  Navigate(u"https://app.example/b");
  Navigate(u"https://app.example/c");
  EXPECT_TRUE(CanGoBack());
  EXPECT_FALSE(CanGoForward());

  log_.lines.clear();
  // Going back is a full navigation to b, including a "history" line, and leaves both back and
  // forward possible.
  ASSERT_EQ(view_.webView->GoBack(), S_OK);
  Pump();
  EXPECT_EQ(log_.lines,
            (Lines{"starting https://app.example/b", "history", "completed ok http 200 error 0"}));
  EXPECT_EQ(SourceOf(view_.webView.Get()), u"https://app.example/b");
  EXPECT_TRUE(CanGoBack());
  EXPECT_TRUE(CanGoForward());

  log_.lines.clear();
  view_.webView->Reload();
  Pump();
  // A reload keeps the history where it is.
  EXPECT_EQ(log_.lines, (Lines{"starting https://app.example/b", "completed ok http 200 error 0"}));

  // Forward to c, back to b, then a new navigation to d drops c: the forward entries are cut,
  // giving [a, b, d] with current index 2 and nothing forward. about:blank is not among the
  // entries.
  view_.webView->GoForward();
  Pump();
  EXPECT_EQ(SourceOf(view_.webView.Get()), u"https://app.example/c");
  view_.webView->GoBack();
  Pump();
  Navigate(u"https://app.example/d");
  wv::History history = wv::HistoryOf(view_.id);
  EXPECT_EQ(history.entries,
            (std::vector<std::u16string>{u"https://app.example/a", u"https://app.example/b",
                                         u"https://app.example/d"}));
  EXPECT_EQ(history.current, 2);
  EXPECT_FALSE(CanGoForward());
}

// The cancelling handler is installed only after a and b are loaded, so only the GoBack start is
// refused; the source, CanGoBack and current index 1 (b) are unchanged.
TEST_F(NavigationTest, CancelledBackNavigationLeavesTheHistoryAlone) {
  Navigate(u"https://app.example/a");
  Navigate(u"https://app.example/b");
  EventRegistrationToken token;
  view_.webView->add_NavigationStarting(
      Callback<ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  view_.webView->GoBack();
  Pump();
  EXPECT_EQ(SourceOf(view_.webView.Get()), u"https://app.example/b");
  EXPECT_TRUE(CanGoBack());
  EXPECT_EQ(wv::HistoryOf(view_.id).current, 1);
}

// The link navigation logs three lines (starting, history, completed), so the script navigation's
// starting line is at index 3, and it carries no " user" suffix.
TEST_F(NavigationTest, UserAndScriptNavigationsCarryTheirInitiator) {
  ASSERT_TRUE(wv::PageNavigate(view_.id, u"https://app.example/link", wv::Initiator::User));
  Pump();
  ASSERT_TRUE(wv::PageNavigate(view_.id, u"https://app.example/script", wv::Initiator::Script));
  Pump();
  EXPECT_EQ(log_.lines[0], "starting https://app.example/link user");
  EXPECT_EQ(log_.lines[3], "starting https://app.example/script");
}

// A malformed or null address is rejected synchronously with E_INVALIDARG and queues no events.
TEST_F(NavigationTest, InvalidAddressIsRefusedAtOnce) {
  EXPECT_EQ(view_.webView->Navigate(u"not a url"), E_INVALIDARG);
  EXPECT_EQ(view_.webView->Navigate(nullptr), E_INVALIDARG);
  Pump();
  EXPECT_TRUE(log_.lines.empty());
}

// After Close, the delayed completion never reaches log_ even once the clock passes the delay, and
// PageNavigate on the closed view returns false.
TEST_F(NavigationTest, ClosingTheControllerStopsEveryEvent) {
  wv::SetAnswer(u"https://app.example/slow", wv::UrlAnswer::Page().WithDelay(1'000));
  Navigate(u"https://app.example/slow");
  view_.controller->Close();
  Advance(1'000);
  EXPECT_EQ(log_.lines, (Lines{"starting https://app.example/slow"}));
  EXPECT_FALSE(wv::PageNavigate(view_.id, u"https://app.example/", wv::Initiator::User));
}

// Loading a page stores its setCookies entries and its body under the fixture's user data folder;
// BrowsingData reads them back keyed by cookie name and by URL.
TEST_F(NavigationTest, LoadedPagesFillTheCacheAndSetCookies) {
  auto answer = wv::UrlAnswer::Page("<html>");
  answer.setCookies["session"] = "signed-in";
  wv::SetAnswer(u"https://login.example/done", answer);
  Navigate(u"https://login.example/done");
  auto cookies = wv::BrowsingData(userDataFolder_, COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES);
  EXPECT_EQ(cookies["session"], "signed-in");
  auto cache = wv::BrowsingData(userDataFolder_, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE);
  EXPECT_EQ(cache["https://login.example/done"], "<html>");
}

}  // namespace
