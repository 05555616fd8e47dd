// The WebKit runtime's navigation events against the local deployment, where
// they go beyond the contract rows both runtimes share (../contract): start
// and paint, superseded loads, offline and back, history moves inside a
// page, and that what a handler refuses is never requested from the server.
#include <algorithm>
#include <functional>

#include "webkit_fixture.h"

namespace webkit_test {
namespace {

constexpr char16_t kApp[] = u"https://app.corventa.com/";

// Records what a web view raises, one line per event.
struct Events {
  std::vector<std::string> lines;
  int completed = 0;
  BOOL lastSuccess = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS lastError = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int lastStatus = 0;
  // Refuses NavigationStarting for URIs containing this, when set.
  std::u16string cancelContaining;
  // Frames may load only these hosts.
  std::vector<std::u16string> frameHosts{u"https://app.corventa.com/",
                                         u"https://accounts.google.com/",
                                         u"https://corventa-app.firebaseapp.com/__/auth/handler",
                                         u"https://www.google.com/recaptcha/", u"about:blank"};

  void Watch(ICoreWebView2* webView) {
    EventRegistrationToken token;
    webView->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              std::u16string uri = TakeString([&](LPWSTR* s) { return args->get_Uri(s); });
              BOOL user = FALSE;
              args->get_IsUserInitiated(&user);
              lines.push_back("starting " + Utf8(uri) + (user ? " user" : ""));
              if (!cancelContaining.empty() && uri.find(cancelContaining) != std::u16string::npos) {
                args->put_Cancel(TRUE);
              }
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_FrameNavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              std::u16string uri = TakeString([&](LPWSTR* s) { return args->get_Uri(s); });
              bool allowed = false;
              for (const auto& prefix : frameHosts) allowed |= uri.rfind(prefix, 0) == 0;
              lines.push_back("frame " + Utf8(uri) + (allowed ? "" : " cancelled"));
              if (!allowed) args->put_Cancel(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_NavigationCompleted(
        Callback<ICoreWebView2NavigationCompletedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              args->get_IsSuccess(&lastSuccess);
              args->get_WebErrorStatus(&lastError);
              ComPtr<ICoreWebView2NavigationCompletedEventArgs> held(args);
              lastStatus = -1;
              if (auto args2 = held.try_query<ICoreWebView2NavigationCompletedEventArgs2>()) {
                args2->get_HttpStatusCode(&lastStatus);
              }
              lines.push_back("completed " + std::string(lastSuccess ? "ok" : "fail") + " http " +
                              std::to_string(lastStatus) + " error " + std::to_string(lastError));
              ++completed;
              return S_OK;
            })
            .Get(),
        &token);
  }
  bool Has(const std::string& line, size_t from = 0) const {
    return std::find(lines.begin() + std::min(from, lines.size()), lines.end(), line) !=
           lines.end();
  }
  // Whether NavigationStarting was raised since line `from`.
  bool StartedSince(size_t from) const {
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].rfind("starting ", 0) == 0) return true;
    }
    return false;
  }
  std::string Dump() const {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
  }
};

class NavigationTest : public WebKitRuntimeTest {
 protected:
  void SetUp() override {
    WebKitRuntimeTest::SetUp();
    if (HasFatalFailure()) return;
    window_ = CreateShownWindow();
    view_ = CreateView(window_);
    ASSERT_NE(view_.webView, nullptr);
    events_.Watch(view_.webView.Get());
  }

  // Navigates and waits for the completion.
  void Load(const std::u16string& uri) {
    int before = events_.completed;
    ASSERT_EQ(view_.webView->Navigate(uri.c_str()), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return events_.completed > before; })) << events_.Dump();
  }

  std::u16string Source() {
    return TakeString([&](LPWSTR* s) { return view_.webView->get_Source(s); });
  }

  // How often the server was asked for exactly `host path`.
  int Asked(const std::string& host, const std::string& path) const {
    auto requests = deployment_->Requests();
    return static_cast<int>(std::count(requests.begin(), requests.end(), host + " " + path));
  }
  // NavigationStarting raised since line `from`.
  int StartedCount(size_t from) const {
    int count = 0;
    for (size_t i = from; i < events_.lines.size(); ++i) {
      count += events_.lines[i].rfind("starting ", 0) == 0;
    }
    return count;
  }

  HWND window_ = nullptr;
  Hosted view_;
  Events events_;
};

TEST_F(NavigationTest, LoadsThePagePaintsItAndKeepsTheCommittedSource) {
  EXPECT_EQ(Source(), u"about:blank");
  Load(kApp);
  EXPECT_TRUE(events_.lastSuccess) << events_.Dump();
  EXPECT_EQ(events_.lastStatus, 200);
  EXPECT_EQ(Source(), kApp);
  EXPECT_EQ(events_.lines.front(), "starting https://app.corventa.com/");
  EXPECT_TRUE(deployment_->Requested("app.corventa.com", "/"));

  // The application's band is on the screen where the view is.
  double rgb[3];
  ASSERT_TRUE(PumpUntil(
      [&] { return SampleScreen(600, 60, 20, rgb) && std::abs(rgb[2] - 0xc0) < 8; }, 5000))
      << "band colour " << rgb[0] << "," << rgb[1] << "," << rgb[2];
  EXPECT_NEAR(rgb[0], 0x15, 8);
  EXPECT_NEAR(rgb[1], 0x65, 8);

  // An invisible controller shows the window's own background instead.
  view_.controller->put_IsVisible(FALSE);
  ASSERT_TRUE(PumpUntil(
      [&] { return SampleScreen(600, 60, 20, rgb) && std::abs(rgb[2] - 0xc0) > 30; }, 5000));
}

TEST_F(NavigationTest, NewerNavigationSupersedesTheOneInFlight) {
  // Not yet raised: a superseded navigation leaves no trace.
  view_.webView->Navigate(u"https://app.corventa.com/missing");
  Load(u"https://app.corventa.com/projects");
  EXPECT_EQ(events_.completed, 1) << events_.Dump();

  // Raised and loading: it completes as canceled before the newer one.
  int before = events_.completed;
  view_.webView->Navigate(kApp);
  ASSERT_TRUE(
      PumpUntil([&] { return events_.lines.back() == "starting https://app.corventa.com/"; }));
  view_.webView->Navigate(u"https://app.corventa.com/projects");
  ASSERT_TRUE(PumpUntil([&] { return events_.completed >= before + 2; })) << events_.Dump();
  EXPECT_EQ(events_.lines[events_.lines.size() - 3], "completed fail http 0 error 14")
      << events_.Dump();
  EXPECT_TRUE(events_.lastSuccess);
  EXPECT_EQ(Source(), u"https://app.corventa.com/projects");
}

// The host's load is handed to WebKit, then replaced by a newer one before
// WebKit decides on it; the newer one is refused. The first must not load
// in its place: the page shown stays, and the server is never asked.
TEST_F(NavigationTest, SupersededHostLoadStaysUnloadedWhenTheNewerOneIsRefused) {
  const std::u16string first = u"https://app.corventa.com/projects?superseded";
  Load(kApp);
  WebKitWebView* view = WebKitViewIn(window_);
  ASSERT_NE(view, nullptr);
  // Top-frame decisions WebKit asks for, seen before the runtime answers.
  std::vector<std::string> decided;
  gpointer viewClass = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  const guint decidePolicy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  gulong hook = g_signal_add_emission_hook(
      decidePolicy, 0,
      [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
        auto* decision = g_value_get_object(&values[1]);
        if (!WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) return TRUE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        static_cast<std::vector<std::string>*>(data)->push_back(
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        return TRUE;
      },
      &decided, nullptr);

  events_.cancelContaining = u"?refused";
  int before = events_.completed;
  ASSERT_EQ(view_.webView->Navigate(first.c_str()), S_OK);
  // Allowed and handed to WebKit (the view names it at once); WebKit has not
  // decided on it yet, since GLib has not run since.
  ASSERT_TRUE(PumpUntil([&] { return webkit_web_view_get_uri(view) == Utf8(first); }))
      << events_.Dump();
  ASSERT_EQ(decided, std::vector<std::string>{});
  ASSERT_EQ(view_.webView->Navigate(u"https://app.corventa.com/projects?refused"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return events_.completed == before + 2; })) << events_.Dump();
  // WebKit did come to decide on the first load.
  EXPECT_TRUE(PumpUntil(
      [&] { return std::find(decided.begin(), decided.end(), Utf8(first)) != decided.end(); }));
  g_signal_remove_emission_hook(decidePolicy, hook);
  g_type_class_unref(viewClass);
  EXPECT_FALSE(PumpUntil(
      [&] {
        return webkit_web_view_get_uri(view) != Utf8(kApp) ||
               deployment_->Requested("app.corventa.com", "/projects?superseded");
      },
      2000))
      << webkit_web_view_get_uri(view);
  EXPECT_EQ(Source(), kApp);
  EXPECT_EQ(events_.lines[events_.lines.size() - 1], "completed fail http 0 error 14")
      << events_.Dump();
}

TEST_F(NavigationTest, MissingPageReportsItsStatus) {
  Load(u"https://app.corventa.com/missing");
  EXPECT_FALSE(events_.lastSuccess);
  EXPECT_EQ(events_.lastStatus, 404);
}

TEST_F(NavigationTest, RefusedFrameAndScriptNavigationAreNeverRequested) {
  Load(u"https://app.corventa.com/frames");
  ASSERT_TRUE(PumpUntil([&] { return deployment_->Requested("www.google.com", "/recaptcha/"); }))
      << events_.Dump();
  PumpFor(300);
  EXPECT_FALSE(deployment_->Requested("www.example.com", "/")) << events_.Dump();
  EXPECT_NE(events_.Dump().find("frame https://www.example.com/frame cancelled"), std::string::npos)
      << events_.Dump();

  // The page leaves by script for a host no frame may load: nothing is
  // requested, the host is not asked about the top frame (no gesture), and
  // the page stays.
  Load(u"https://app.corventa.com/script-navigation");
  PumpUntil([&] { return events_.Dump().find("www.example.com/script") != std::string::npos; },
            3000);
  PumpFor(300);
  EXPECT_FALSE(deployment_->Requested("www.example.com", "/")) << events_.Dump();
  EXPECT_EQ(Source(), u"https://app.corventa.com/script-navigation");
}

TEST_F(NavigationTest, ClickedExternalLinkReachesNavigationStartingAsUserInitiated) {
  Load(kApp);
  events_.cancelContaining = u"www.example.com";
  WebKitWebView* view = WebKitViewIn(window_);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(ClickElement(view, "external"));
  ASSERT_TRUE(PumpUntil([&] {
    return events_.Dump().find("starting https://www.example.com/outside user") !=
           std::string::npos;
  })) << events_.Dump();
  PumpFor(300);
  EXPECT_EQ(Source(), kApp);
  EXPECT_FALSE(deployment_->Requested("www.example.com", "/"));
}

// A clicked link whose answer is a redirect: the redirected navigation is
// still the person's.
TEST_F(NavigationTest, ClickedLinkThatRedirectsStaysUserInitiated) {
  Load(kApp);
  WebKitWebView* view = WebKitViewIn(window_);
  ASSERT_NE(view, nullptr);
  RunScript(view,
            "(() => { const a = document.createElement('a'); a.id = 'moved';"
            " a.href = '/old-projects'; a.textContent = 'Projects (old address)';"
            " a.style = 'position:fixed;left:20px;top:20px;font-size:30px';"
            " document.body.appendChild(a); return 1; })()");
  ASSERT_TRUE(ClickElement(view, "moved"));
  ASSERT_TRUE(PumpUntil([&] { return Source() == u"https://app.corventa.com/projects"; }))
      << events_.Dump();
  EXPECT_NE(events_.Dump().find("starting https://app.corventa.com/projects user"),
            std::string::npos)
      << events_.Dump();
}

TEST_F(NavigationTest, OfflineFailsWithANetworkErrorAndReloadRecovers) {
  Load(kApp);
  int port = deployment_->port();
  deployment_->Stop();
  Load(u"https://app.corventa.com/projects");
  EXPECT_FALSE(events_.lastSuccess);
  EXPECT_NE(events_.lastError, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  EXPECT_NE(events_.lastError, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  // No error page of WebKit's: the last page stays the source.
  EXPECT_EQ(Source(), kApp);

  ASSERT_TRUE(deployment_->Start(folder_, port));
  int before = events_.completed;
  view_.webView->Reload();
  ASSERT_TRUE(PumpUntil([&] { return events_.completed > before; })) << events_.Dump();
  EXPECT_TRUE(events_.lastSuccess) << events_.Dump();
  EXPECT_EQ(Source(), u"https://app.corventa.com/projects");
}

// Same-document navigations the host starts (Back to a pushed entry, a
// fragment of the page shown) raise no NavigationStarting, so nothing waits
// for a completion that never comes, and approve nothing else: what the page
// does next goes through the rules like any page-started navigation.
TEST_F(NavigationTest, BackToAPushedEntryStartsNothingAndTheRulesStillHold) {
  Load(u"https://app.corventa.com/spa");
  WebKitWebView* view = WebKitViewIn(window_);
  ASSERT_NE(view, nullptr);
  RunScript(view, "history.pushState({}, '', '/spa/tasks'); 1");
  EXPECT_TRUE(PumpUntil([&] { return Source() == u"https://app.corventa.com/spa/tasks"; }, 3000))
      << Utf8(Source());
  size_t mark = events_.lines.size();
  int completed = events_.completed;
  ASSERT_EQ(view_.webView->GoBack(), S_OK);

  // The page answers going back with a foreign frame and a foreign top
  // document, which the frame rule refuses.
  ASSERT_TRUE(PumpUntil([&] {
    return (events_.Has("frame https://www.example.com/spa-frame cancelled", mark) &&
            events_.Has("frame https://www.example.com/spa-top cancelled", mark)) ||
           deployment_->Requested("www.example.com", "/");
  })) << events_.Dump();
  EXPECT_TRUE(deployment_->Requested("app.corventa.com", "/api/spa?popstate=%2Fspa"));
  EXPECT_FALSE(deployment_->Requested("www.example.com", "/")) << events_.Dump();
  EXPECT_FALSE(events_.StartedSince(mark)) << events_.Dump();
  EXPECT_EQ(events_.completed, completed);
  EXPECT_EQ(Source(), u"https://app.corventa.com/spa");
}

TEST_F(NavigationTest, FragmentOfTheShownPageStartsNothingAndApprovesNoLaterLoad) {
  Load(u"https://app.corventa.com/spa");
  size_t mark = events_.lines.size();
  ASSERT_EQ(view_.webView->Navigate(u"https://app.corventa.com/spa#frag"), S_OK);
  ASSERT_TRUE(PumpUntil([&] {
    return deployment_->Requested("app.corventa.com", "/api/spa?hashchange=frag");
  })) << events_.Dump();
  // Half a second later the page adds a foreign frame, without a gesture.
  ASSERT_TRUE(PumpUntil([&] {
    return events_.Has("frame https://www.example.com/late-frame cancelled", mark) ||
           deployment_->Requested("www.example.com", "/");
  })) << events_.Dump();
  EXPECT_FALSE(deployment_->Requested("www.example.com", "/")) << events_.Dump();
  EXPECT_FALSE(events_.StartedSince(mark)) << events_.Dump();
  EXPECT_EQ(Source(), u"https://app.corventa.com/spa#frag");

  // The next navigation of the host's is an ordinary one.
  mark = events_.lines.size();
  Load(u"https://app.corventa.com/projects");
  EXPECT_TRUE(events_.lastSuccess) << events_.Dump();
  EXPECT_EQ(events_.lines[mark], "starting https://app.corventa.com/projects") << events_.Dump();
}

// A page-started top-frame navigation that a frame could make (the sign-in
// host) but the view's rule refuses is refused before anything is asked of
// the server, with or without a gesture; allowed, it loads.
TEST_F(NavigationTest, TopFrameLoadOfAnotherSiteIsDecidedBeforeItIsRequested) {
  const std::string signIn = "https://accounts.google.com/o/oauth2/auth";
  events_.cancelContaining = u"accounts.google.com";
  struct Case {
    const char* what;
    std::function<void()> start;
    std::string expected;
  } cases[] = {
      {"meta refresh",
       [&] { view_.webView->Navigate(u"https://app.corventa.com/refresh-to-sign-in"); },
       "starting " + signIn + "?refresh=1"},
      {"clicked link",
       [&] {
         Load(kApp);
         WebKitWebView* view = WebKitViewIn(window_);
         RunScript(view,
                   "(() => { const a = document.createElement('a'); a.id = 'google';"
                   " a.href = 'https://accounts.google.com/o/oauth2/auth?link=1';"
                   " a.textContent = 'Google'; a.style = 'position:fixed;left:20px;top:20px;"
                   "font-size:30px'; document.body.appendChild(a); return 1; })()");
         ClickElement(view, "google");
       },
       "starting " + signIn + "?link=1 user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t mark = events_.lines.size();
    c.start();
    ASSERT_TRUE(PumpUntil([&] { return events_.Has(c.expected, mark); })) << events_.Dump();
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("completed fail http 0 error 14", mark); }))
        << events_.Dump();
    EXPECT_FALSE(deployment_->Requested("accounts.google.com", "/")) << events_.Dump();
    EXPECT_NE(Source().find(u"app.corventa.com"), std::u16string::npos) << Utf8(Source());
  }

  // Where the host allows it (as a sign-in window does), it loads.
  events_.cancelContaining.clear();
  size_t mark = events_.lines.size();
  view_.webView->Navigate(u"https://app.corventa.com/refresh-to-sign-in");
  ASSERT_TRUE(PumpUntil([&] { return Utf8(Source()) == signIn + "?refresh=1"; })) << events_.Dump();
  EXPECT_TRUE(deployment_->Requested("accounts.google.com", "/o/oauth2/auth?refresh=1"));
  ASSERT_TRUE(PumpUntil([&] { return events_.Has("completed ok http 200 error 0", mark + 2); }))
      << events_.Dump();
}

// Forms sent to the top frame, from the page or from a frame in it, with or
// without a gesture: refused, the server never hears of them and the page
// stays as it was; allowed, each is sent once and the host is asked once.
TEST_F(NavigationTest, FormsSentToTheTopFrameAreDecidedBeforeAnythingIsSent) {
  const std::u16string forms = u"https://app.corventa.com/forms";
  // Run from a timer more than a second on, a script has no gesture.
  auto later = [](const std::string& script) {
    return "setTimeout(() => { " + script + " }, 1100); 1";
  };
  struct Case {
    const char* what;
    std::string host, path;
    std::string clicked;  // the button clicked, or
    std::string script;   // what the page runs by itself
  } cases[] = {
      {"to the sign-in host, clicked", "accounts.google.com", "/o/oauth2/auth?form=post",
       "to-sign-in-send", ""},
      {"to the authentication handler, by script", "corventa-app.firebaseapp.com",
       "/__/auth/handler?form=post", "", later("document.getElementById('to-handler').submit()")},
      {"to a path of the application, by script", "app.corventa.com", "/settings?form=post", "",
       later("document.getElementById('to-own-path').submit()")},
      {"from a frame, to the top frame", "accounts.google.com", "/o/oauth2/auth?form=frame", "",
       later("document.getElementById('frame').contentDocument"
             ".getElementById('to-top').submit()")},
  };
  events_.cancelContaining = u"form=";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load(forms);
    WebKitWebView* view = WebKitViewIn(window_);
    ASSERT_NE(view, nullptr);
    // The frame's form is in.
    ASSERT_TRUE(PumpUntil([&] {
      return RunScript(view,
                       "document.getElementById('frame').contentDocument"
                       "?.getElementById('to-top') ? 'in' : ''") == "in";
    }));
    RunScript(view, "window.stillHere = 'yes'; 1");
    size_t mark = events_.lines.size();
    if (!c.clicked.empty()) {
      ASSERT_TRUE(ClickElement(view, c.clicked));
    } else {
      RunScript(view, c.script);
    }
    std::string expected =
        "starting https://" + c.host + c.path + (c.clicked.empty() ? "" : " user");
    ASSERT_TRUE(PumpUntil([&] { return events_.Has(expected, mark); })) << events_.Dump();
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("completed fail http 0 error 14", mark); }))
        << events_.Dump();
    PumpFor(500);
    EXPECT_EQ(Asked(c.host, c.path), 0) << events_.Dump();
    EXPECT_EQ(StartedCount(mark), 1) << events_.Dump();
    EXPECT_EQ(Source(), forms);
    EXPECT_EQ(RunScript(view, "window.stillHere"), "yes");
  }

  // Allowed, the form (and its field) is sent once, and its answer shows.
  events_.cancelContaining.clear();
  for (const auto& c : {cases[0], cases[3]}) {
    SCOPED_TRACE(c.what);
    Load(forms);
    WebKitWebView* view = WebKitViewIn(window_);
    ASSERT_TRUE(PumpUntil([&] {
      return RunScript(view,
                       "document.getElementById('frame').contentDocument"
                       "?.getElementById('to-top') ? 'in' : ''") == "in";
    }));
    size_t mark = events_.lines.size();
    if (!c.clicked.empty()) {
      ASSERT_TRUE(ClickElement(view, c.clicked));
    } else {
      RunScript(view, c.script);
    }
    ASSERT_TRUE(PumpUntil([&] { return Utf8(Source()) == "https://" + c.host + c.path; }))
        << events_.Dump();
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("completed ok http 200 error 0", mark); }))
        << events_.Dump();
    EXPECT_EQ(Asked(c.host, c.path), 1);
    EXPECT_EQ(StartedCount(mark), 1) << events_.Dump();
  }
}

// about:blank in the top frame makes no request and WebKit names no frame for
// it, so it commits before the host can be asked. Refused, the application's
// page comes back and the host hears of nothing but the refusal: as it was
// when the blank document took a new history entry (WebKit kept it in its
// back-forward cache), loaded again when it took the page's own entry.
TEST_F(NavigationTest, RefusedBlankTopDocumentGivesTheApplicationPageBack) {
  struct Case {
    const char* script;
    bool sameDocument;  // the page's own document comes back, not a new load
  };
  const Case cases[] = {
      {"setTimeout(() => { location.href = 'about:blank'; }, 1100); 1", true},
      {"setTimeout(() => { location.replace('about:blank'); }, 1100); 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Load(kApp);
    WebKitWebView* view = WebKitViewIn(window_);
    ASSERT_NE(view, nullptr);
    double rgb[3];
    ASSERT_TRUE(PumpUntil(
        [&] { return SampleScreen(600, 60, 20, rgb) && std::abs(rgb[2] - 0xc0) < 8; }, 5000));
    RunScript(view, "window.keptState = 'kept'; 1");
    int appRequests = Asked("app.corventa.com", "/");
    events_.cancelContaining = u"about:blank";
    size_t mark = events_.lines.size();
    int completedBefore = events_.completed;
    RunScript(view, c.script);
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("starting about:blank", mark); }))
        << events_.Dump();
    ASSERT_TRUE(PumpUntil([&] { return events_.Has("completed fail http 0 error 14", mark); }))
        << events_.Dump();
    ASSERT_TRUE(PumpUntil([&] {
      const char* shown = webkit_web_view_get_uri(view);
      return shown && std::string(shown) == Utf8(kApp) && !webkit_web_view_is_loading(view);
    })) << "the view shows "
        << webkit_web_view_get_uri(view);
    EXPECT_EQ(Source(), kApp);
    EXPECT_TRUE(PumpUntil(
        [&] { return SampleScreen(600, 60, 20, rgb) && std::abs(rgb[2] - 0xc0) < 8; }, 5000))
        << "band colour " << rgb[0] << "," << rgb[1] << "," << rgb[2];
    EXPECT_EQ(RunScript(view, "window.keptState || 'new'"), c.sameDocument ? "kept" : "new");
    EXPECT_EQ(Asked("app.corventa.com", "/"), appRequests + (c.sameDocument ? 0 : 1));
    PumpFor(300);
    EXPECT_EQ(StartedCount(mark), 1) << events_.Dump();
    EXPECT_EQ(events_.completed - completedBefore, 1) << events_.Dump();
    events_.cancelContaining.clear();
  }
}

}  // namespace
}  // namespace webkit_test
