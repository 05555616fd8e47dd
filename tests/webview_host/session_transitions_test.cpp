// The session's phase transitions, one row each: from a fresh session (host
// window, web view host, simulated runtime) through the trigger, to the
// reports the UI receives in order and the side effects the row names.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "webview_host/session_environment.h"

namespace corventa {

namespace {

using browser_test::AppUrl;
using browser_test::HostSession;
using browser_test::Pump;
namespace wv = platform::webview2;

// One second in platform::Microseconds. As a delay on an answer, it keeps that navigation
// outstanding after Pump returns: rows 14 and 18 show only "loading" for it at that point.
constexpr platform::Microseconds kSecond = 1000000;
// A URL off the application origin. Rows 15 and 19 show that a redirect to it, or a page forced
// onto it, never ends in "ready". Row 16 shows that a user navigation to it in the ready phase
// goes to the shell instead.
const std::u16string kForeign = u"https://elsewhere.example/page";
// The sign-in page on SignInHost. In the rebuilt-blank-view row, a redirect of the origin to it is
// refused like the foreign page, so that row reaches "failed".
const std::u16string kSignIn = std::u16string(u"https://") + SignInHost + u"/signin";

// One table row. The loop builds a fresh HostSession, calls run, compares session.Phases() with
// phases, and then calls check on the same session. The order of reports is therefore part of each
// row's contract.
struct Case {
  const char* name;
  // From the fresh session up to (and through) the row's trigger.
  std::function<void(HostSession&)> run;
  // Every report the UI received, in order.
  std::vector<std::string> phases;
  // The row's side effects.
  std::function<void(HostSession&)> check;
};

// The reports of a normal start: "initialize", the main view's navigation to
// the application origin, its first history entry, its completion.
const std::vector<std::string> kStart = {"loading", "loading", "loading", "ready"};

// Takes `first` by value and appends `more`, so the shared kStart is never altered. Row 22 nests
// two calls: kStart, then "failed", then kStart again.
std::vector<std::string> Then(std::vector<std::string> first, std::vector<std::string> more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Treats a main view with no controller record as hidden. Rows where the controller never arrived
// or was closed then count as not visible instead of dereferencing null.
bool MainVisible(HostSession& s) {
  const wv::ControllerRecord* record = s.MainController();
  return record && record->visible;
}

// The missing main view is recorded as a test failure through EXPECT_TRUE. None is still returned,
// so the caller's comparison runs and does not crash.
ViewPage MainPage(HostSession& s) {
  std::shared_ptr<View> main = s.state()->mainView;
  EXPECT_TRUE(main);
  return main ? main->page : ViewPage::None;
}

// The counts in the checks (one environment, two controllers and so on) only hold if each
// HostSession starts with an empty journal and default runtime settings.
TEST(SessionTransitionsTest, EveryRowFromAFreshSession) {
  const std::vector<Case> cases = {
      {"1 State created: starting, no report",
       [](HostSession&) {},
       {},
       [](HostSession& s) {
         // Building the session alone leaves the state in the starting phase, alive and without a
         // main view, and sends no report, so phases is empty.
         EXPECT_EQ(s.state()->phase, bridge::kPhaseStarting);
         EXPECT_TRUE(s.state()->alive);
         EXPECT_FALSE(s.state()->mainView);
       }},
      {"2 InitializeSession while the environment is pending: ignored",
       [](HostSession& s) {
         // The second call comes before any Pump, so the first environment request is still
         // pending. Only one "loading" is reported.
         s.Call("initialize");
         s.Call("initialize");
       },
       {"loading"},
       [](HostSession& s) {
         // A second request would have added a second journal entry.
         EXPECT_EQ(wv::GetJournal().environments.size(), 1u);
         // The ignored call is still answered with a success reply, not an error.
         EXPECT_EQ(s.Log().back(), "reply initialize success");
       }},
      {"2 InitializeSession after Shutdown: ignored",
       [](HostSession& s) {
         // InitializeSession is called on the state directly, not through the channel. After
         // Shutdown it must neither report nor request an environment.
         s.state()->Shutdown();
         InitializeSession(s.state());
       },
       {},
       [](HostSession&) { EXPECT_TRUE(wv::GetJournal().environments.empty()); }},
      {"3 InitializeSession with a main view up: back to the application origin",
       [](HostSession& s) {
         // With a main view already up, a second initialize reuses the environment and the
         // controller. It only navigates again, which adds three reports where kStart has four.
         s.StartToReady();
         s.Call("initialize");
         Pump();
       },
       Then(kStart, {"loading", "loading", "ready"}),
       [](HostSession&) {
         const auto& journal = wv::GetJournal();
         EXPECT_EQ(journal.environments.size(), 1u);
         EXPECT_EQ(journal.controllers.size(), 1u);
         // The second navigation is a fresh Navigate to AppOriginUrl, not a Reload of whatever the
         // view held.
         ASSERT_EQ(journal.navigations.size(), 2u);
         EXPECT_EQ(journal.navigations[1].kind, wv::NavigationKind::Navigate);
         EXPECT_EQ(journal.navigations[1].uri, AppOriginUrl);
       }},
      {"4 data folder not found: failed",
       [](HostSession& s) {
         // A failed known-folder lookup ends the start before anything else: "failed" is the only
         // report, with no "loading" first.
         platform::desktop::SetKnownFolderFailure(E_FAIL);
         s.Call("initialize");
       },
       {"failed"},
       [](HostSession& s) {
         EXPECT_TRUE(s.state()->dataRoot.empty());
         EXPECT_TRUE(wv::GetJournal().environments.empty());
       }},
      {"4 data folder cannot be created: failed",
       [](HostSession& s) {
         // The local application data folder is a file.
         std::filesystem::path file = s.folder / "not-a-folder";
         { std::ofstream(file) << "x"; }
         // The local application data root points at a plain file, so no data folder can be
         // created beneath it.
         platform::desktop::SetLocalAppDataRoot(file.string());
         s.Call("initialize");
       },
       {"failed"},
       [](HostSession& s) {
         EXPECT_TRUE(s.state()->dataRoot.empty());
         EXPECT_TRUE(wv::GetJournal().environments.empty());
       }},
      {"5 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER set: failed",
       [](HostSession& s) {
         // Each of these variables would steer the runtime, so setting one ends in "failed" before
         // any environment request.
         platform::desktop::SetEnvironmentValue(u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", u"C:\\b");
         s.Call("initialize");
       },
       {"failed"},
       [](HostSession& s) {
         // dataRoot is already set here, so the data folder is resolved before the environment
         // variables are checked.
         EXPECT_FALSE(s.state()->dataRoot.empty());
         EXPECT_TRUE(wv::GetJournal().environments.empty());
       }},
      {"5 WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS set: failed",
       [](HostSession& s) {
         platform::desktop::SetEnvironmentValue(u"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                                                u"--remote-debugging-port=9222");
         s.Call("initialize");
       },
       {"failed"},
       [](HostSession&) { EXPECT_TRUE(wv::GetJournal().environments.empty()); }},
      {"5 WEBVIEW2_USER_DATA_FOLDER set: failed",
       [](HostSession& s) {
         // The variable name is written in lower case and is still refused, so the check does not
         // depend on the name's case.
         platform::desktop::SetEnvironmentValue(u"webview2_user_data_folder", u"C:\\elsewhere");
         s.Call("initialize");
       },
       {"failed"},
       [](HostSession&) { EXPECT_TRUE(wv::GetJournal().environments.empty()); }},
      {"6 no runtime: runtimeMissing, never loading",
       [](HostSession& s) {
         // A missing runtime reports "runtimeMissing" alone. "loading" is only reported once a
         // runtime is found.
         wv::SetInstallState(wv::InstallState::None);
         s.Call("initialize");
       },
       {"runtimeMissing"},
       [](HostSession& s) {
         EXPECT_FALSE(s.state()->runtimeFound);
         EXPECT_TRUE(wv::GetJournal().environments.empty());
       }},
      {"6 only a preview channel: runtimeMissing",
       [](HostSession& s) {
         // A preview channel alone does not count, because the session asks for the stable channel
         // only (row 7 checks releaseChannels).
         wv::SetInstallState(wv::InstallState::PreviewOnly);
         s.Call("initialize");
       },
       {"runtimeMissing"},
       [](HostSession& s) {
         EXPECT_FALSE(s.state()->runtimeFound);
         EXPECT_TRUE(wv::GetJournal().environments.empty());
       }},
      {"6 release-channel option not supported: runtimeMissing",
       [](HostSession& s) {
         // Without the options interface the stable-only restriction cannot be set. The result is
         // "runtimeMissing", not "failed".
         wv::WithholdInterface(wv::OptionalInterface::EnvironmentOptions7);
         s.Call("initialize");
       },
       {"runtimeMissing"},
       [](HostSession&) { EXPECT_TRUE(wv::GetJournal().environments.empty()); }},
      {"7 runtime found: loading, environment requested with stable-only options",
       [](HostSession& s) { s.Call("initialize"); },
       {"loading"},
       [](HostSession& s) {
         // No Pump has run, so the request is still pending and the session is waiting on it.
         EXPECT_TRUE(s.state()->environmentPending);
         EXPECT_TRUE(s.state()->runtimeFound);
         // The report goes out before the reply.
         EXPECT_EQ(s.Log(),
                   (std::vector<std::string>{"state loading 00", "reply initialize success"}));
         // Every option is checked: no browser folder override, the session's own user data
         // folder, the stable channel only, the fixed target version, no extra arguments and no
         // language.
         const auto& environments = wv::GetJournal().environments;
         ASSERT_EQ(environments.size(), 1u);
         EXPECT_FALSE(environments[0].completed);
         EXPECT_TRUE(environments[0].browserExecutableFolder.empty());
         EXPECT_EQ(environments[0].userDataFolder, s.UserDataFolder());
         EXPECT_EQ(environments[0].releaseChannels, COREWEBVIEW2_RELEASE_CHANNELS_STABLE);
         EXPECT_EQ(environments[0].targetCompatibleBrowserVersion, u"156.0.4314.35");
         EXPECT_TRUE(environments[0].additionalBrowserArguments.empty());
         EXPECT_TRUE(environments[0].language.empty());
       }},
      {"8 environment creation refused at once: failed",
       [](HostSession& s) {
         // Immediately makes the create call itself fail. The pending flag must then be cleared at
         // once, or a later initialize would be ignored as in row 2.
         wv::FailCalls(wv::RuntimeCall::CreateEnvironment, wv::FailureMode::Immediately);
         s.Call("initialize");
       },
       {"loading", "failed"},
       [](HostSession& s) {
         EXPECT_FALSE(s.state()->environmentPending);
         EXPECT_FALSE(s.state()->environment);
       }},
      {"9 environment creation completes with a failure: failed",
       [](HostSession& s) {
         // OnCompletion fails in the callback after Pump. The session reports "failed" and
         // requests no controller.
         wv::FailCalls(wv::RuntimeCall::CreateEnvironment, wv::FailureMode::OnCompletion);
         s.Call("initialize");
         Pump();
       },
       {"loading", "failed"},
       [](HostSession& s) {
         EXPECT_FALSE(s.state()->environmentPending);
         EXPECT_FALSE(s.state()->environment);
         EXPECT_TRUE(wv::GetJournal().controllers.empty());
       }},
      {"10 environment created: stored, main view created, controller requested",
       [](HostSession& s) {
         // Holding the controller request lets the check see the state between environment arrival
         // and controller arrival.
         wv::HoldControllerCreations(true);
         s.Call("initialize");
         Pump();
       },
       {"loading"},
       [](HostSession& s) {
         auto state = s.state();
         EXPECT_FALSE(state->environmentPending);
         EXPECT_TRUE(state->environment);
         ASSERT_TRUE(state->mainView);
         EXPECT_EQ(state->mainView->kind, ViewKind::Main);
         // The main view belongs to the top window, but the held request shows the controller is
         // created in the child view window.
         EXPECT_EQ(state->mainView->window, s.top);
         EXPECT_FALSE(state->mainView->controller);
         EXPECT_EQ(wv::HeldControllerCreations(), std::vector<HWND>{s.view});
       }},
      {"10 controller request refused at once: failed",
       [](HostSession& s) {
         // A refused controller request keeps the environment for reuse but drops the main view.
         wv::FailCalls(wv::RuntimeCall::CreateController, wv::FailureMode::Immediately);
         s.Call("initialize");
         Pump();
       },
       {"loading", "failed"},
       [](HostSession& s) {
         EXPECT_TRUE(s.state()->environment);
         EXPECT_FALSE(s.state()->mainView);
       }},
      {"11 controller creation completes with a failure: failed",
       [](HostSession& s) {
         // A controller failure on completion also drops the main view.
         wv::FailCalls(wv::RuntimeCall::CreateController, wv::FailureMode::OnCompletion);
         s.Call("initialize");
         Pump();
       },
       {"loading", "failed"},
       [](HostSession& s) { EXPECT_FALSE(s.state()->mainView); }},
      {"12 SetUpView fails (no ICoreWebView2_4): runtimeMissing, controller closed",
       [](HostSession& s) {
         // Without ICoreWebView2_4 the view cannot be set up. This counts as "runtimeMissing", and
         // the controller already created is closed before any navigation.
         wv::WithholdInterface(wv::OptionalInterface::WebView2_4);
         s.Call("initialize");
         Pump();
       },
       {"loading", "runtimeMissing"},
       [](HostSession& s) {
         EXPECT_FALSE(s.state()->mainView);
         const auto& controllers = wv::GetJournal().controllers;
         ASSERT_EQ(controllers.size(), 1u);
         EXPECT_TRUE(controllers[0].closed);
         EXPECT_TRUE(wv::GetJournal().navigations.empty());
       }},
      {"13/17 set-up succeeds, the origin loads: ready, shown",
       [](HostSession& s) {
         // The normal start: one navigation to the origin, the page marked Application and the
         // controller shown.
         s.Call("initialize");
         Pump();
       },
       kStart,
       [](HostSession& s) {
         const auto& navigations = wv::GetJournal().navigations;
         ASSERT_EQ(navigations.size(), 1u);
         EXPECT_EQ(navigations[0].uri, AppOriginUrl);
         EXPECT_EQ(MainPage(s), ViewPage::Application);
         EXPECT_TRUE(MainVisible(s));
       }},
      {"14 main-frame navigation allowed: loading, hidden",
       [](HostSession& s) {
         // A same-origin user navigation to a slow page is allowed. The view hides while the page
         // loads.
         s.StartToReady();
         wv::SetAnswer(AppUrl(u"slow"), wv::UrlAnswer::Page().WithDelay(kSecond));
         wv::PageNavigate(s.MainId(), AppUrl(u"slow"), wv::Initiator::User);
         Pump();
       },
       Then(kStart, {"loading"}), [](HostSession& s) { EXPECT_FALSE(MainVisible(s)); }},
      {"15 refused while loading, never shown: failed, hidden",
       [](HostSession& s) {
         // A first load redirected off the origin is refused. With nothing shown yet, the phase is
         // "failed" and the page stays None.
         wv::SetAnswer(AppOriginUrl, wv::UrlAnswer::Redirect(kForeign));
         s.Call("initialize");
         Pump();
       },
       // The cancelled navigation's completion adds nothing.
       {"loading", "loading", "failed"},
       [](HostSession& s) {
         EXPECT_EQ(MainPage(s), ViewPage::None);
         EXPECT_FALSE(MainVisible(s));
       }},
      {"15 refused while loading over an application page: ready, shown again",
       [](HostSession& s) {
         // The same refusal with the application page still in the view returns to "ready" and
         // shows the view again.
         s.StartToReady();
         wv::SetAnswer(AppUrl(u"moved"), wv::UrlAnswer::Redirect(kForeign));
         wv::PageNavigate(s.MainId(), AppUrl(u"moved"), wv::Initiator::Script);
         Pump();
       },
       Then(kStart, {"loading", "ready"}), [](HostSession& s) { EXPECT_TRUE(MainVisible(s)); }},
      // Having shown the application once does not make "ready" of what the
      // view holds now: a new view rebuilt after a crash holds nothing...
      {"15 refused while loading over a rebuilt blank view: failed, hidden",
       [](HostSession& s) {
         // A browser-process exit forces a rebuild on reload, so there are two controllers. The
         // new view's history is empty (current is -1), so a refused load leaves "failed".
         s.StartToReady();
         wv::FailProcess(s.MainId(), COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
         Pump();
         wv::SetAnswer(AppOriginUrl, wv::UrlAnswer::Redirect(kSignIn));
         s.Call("reload");
         Pump();
       },
       Then(kStart, {"failed", "loading", "loading", "failed"}),
       [](HostSession& s) {
         EXPECT_EQ(wv::GetJournal().controllers.size(), 2u);
         EXPECT_EQ(wv::HistoryOf(s.MainId()).current, -1);
         EXPECT_EQ(MainPage(s), ViewPage::None);
         EXPECT_FALSE(MainVisible(s));
       }},
      // ...a view whose page crashed holds nothing either...
      {"15 refused while loading after a process failure: failed, hidden",
       [](HostSession& s) {
         // A render-process exit keeps the one controller, and initialize navigates it again. The
         // refused load still ends in "failed".
         s.StartToReady();
         wv::FailProcess(s.MainId(), COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
         Pump();
         wv::SetAnswer(AppOriginUrl, wv::UrlAnswer::Redirect(kForeign));
         s.Call("initialize");
         Pump();
       },
       Then(kStart, {"failed", "loading", "failed"}),
       [](HostSession& s) {
         EXPECT_EQ(wv::GetJournal().controllers.size(), 1u);
         EXPECT_FALSE(MainVisible(s));
       }},
      // ...and one left on the browser's error page is still offline.
      {"15 refused while loading over an error page: offline, hidden",
       [](HostSession& s) {
         // First leave the browser's error page in the view through an aborted connection, then
         // make the reload of that URL be refused.
         s.StartToReady();
         wv::SetAnswer(AppUrl(u"down"),
                       wv::UrlAnswer::Error(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED));
         wv::PageNavigate(s.MainId(), AppUrl(u"down"), wv::Initiator::User);
         Pump();
         wv::SetAnswer(AppUrl(u"down"), wv::UrlAnswer::Redirect(kForeign));
         s.Call("reload");
         Pump();
       },
       Then(kStart, {"loading", "loading", "offline", "loading", "offline"}),
       [](HostSession& s) {
         // The reload was a Reload of the error page, and the page stays Error, so the phase
         // returns to "offline".
         EXPECT_EQ(wv::GetJournal().navigations.back().kind, wv::NavigationKind::Reload);
         EXPECT_EQ(MainPage(s), ViewPage::Error);
         EXPECT_FALSE(MainVisible(s));
       }},
      {"16 refused in another phase: no change",
       [](HostSession& s) {
         // In the ready phase a refused user navigation changes nothing: no report, and the view
         // stays shown.
         s.StartToReady();
         wv::PageNavigate(s.MainId(), kForeign, wv::Initiator::User);
         Pump();
       },
       kStart,
       [](HostSession& s) {
         EXPECT_TRUE(MainVisible(s));
         // Handed to the default browser instead.
         auto launches = platform::desktop::ShellLaunches();
         ASSERT_EQ(launches.size(), 1u);
         EXPECT_EQ(launches[0].file, kForeign);
       }},
      {"18 completed as superseded: no report of its own",
       [](HostSession& s) {
         // The slow page is still loading when the fast one starts. Its superseded completion adds
         // no report, so only the fast page's reports follow.
         s.StartToReady();
         wv::SetAnswer(AppUrl(u"slow"), wv::UrlAnswer::Page().WithDelay(kSecond));
         wv::PageNavigate(s.MainId(), AppUrl(u"slow"), wv::Initiator::User);
         Pump();
         wv::PageNavigate(s.MainId(), AppUrl(u"fast"), wv::Initiator::User);
         Pump();
       },
       Then(kStart, {"loading", "loading", "loading", "ready"}),
       [](HostSession&) {
         const auto& navigations = wv::GetJournal().navigations;
         ASSERT_EQ(navigations.size(), 3u);
         EXPECT_EQ(navigations[1].result, wv::NavigationResult::Superseded);
       }},
      {"19 HTTP 404 on the origin: offline, hidden",
       [](HostSession& s) {
         // An error status on the origin reports "offline", marks the page Error and hides the
         // view.
         wv::SetAnswer(AppOriginUrl, wv::UrlAnswer::Status(404));
         s.Call("initialize");
         Pump();
       },
       {"loading", "loading", "loading", "offline"},
       [](HostSession& s) {
         EXPECT_FALSE(MainVisible(s));
         EXPECT_EQ(MainPage(s), ViewPage::Error);
       }},
      {"19 HTTP 400, the first error status, even reported as a success: offline",
       [](HostSession& s) {
         // Statuses from 400 up count as errors whatever success flag the runtime gives. The next
         // row shows 399 still reaching "ready".
         wv::UrlAnswer answer = wv::UrlAnswer::Status(400);
         answer.reportSuccess = true;  // the host reads the status itself
         wv::SetAnswer(AppOriginUrl, answer);
         s.Call("initialize");
         Pump();
       },
       {"loading", "loading", "loading", "offline"},
       [](HostSession& s) { EXPECT_FALSE(MainVisible(s)); }},
      {"19 HTTP 399, the last status that is no error: ready",
       [](HostSession& s) {
         wv::SetAnswer(AppOriginUrl, wv::UrlAnswer::Status(399));
         s.Call("initialize");
         Pump();
       },
       {"loading", "loading", "loading", "ready"},
       [](HostSession& s) { EXPECT_TRUE(MainVisible(s)); }},
      {"19 network error: offline",
       [](HostSession& s) {
         // A navigation error with no HTTP status is also "offline".
         wv::SetAnswer(AppOriginUrl,
                       wv::UrlAnswer::Error(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED));
         s.Call("initialize");
         Pump();
       },
       {"loading", "loading", "loading", "offline"},
       [](HostSession& s) { EXPECT_FALSE(MainVisible(s)); }},
      {"19 success off the origin: offline",
       [](HostSession& s) {
         // ForceLoadInMainView puts the foreign URL in the view. The script navigation then
         // completes there, off the origin.
         s.StartToReady();
         s.ForceLoadInMainView(kForeign);
         wv::PageNavigate(s.MainId(), kForeign, wv::Initiator::Script);
         Pump();
       },
       // The history change re-sends "ready"; the completion then says offline.
       Then(kStart, {"ready", "offline"}),
       [](HostSession& s) {
         // The page really loaded, since it is the last history entry, yet the view stays hidden.
         EXPECT_EQ(wv::HistoryOf(s.MainId()).entries.back(), kForeign);
         EXPECT_FALSE(MainVisible(s));
       }},
      {"20 history changed: the report is re-sent with fresh flags",
       [](HostSession& s) {
         // A user navigation within the origin, used to watch the flags in the raw log lines.
         s.StartToReady();
         wv::PageNavigate(s.MainId(), AppUrl(u"page2"), wv::Initiator::User);
         Pump();
       },
       Then(kStart, {"loading", "loading", "ready"}),
       [](HostSession& s) {
         const auto& log = s.Log();
         ASSERT_GE(log.size(), 3u);
         // The two-character suffix changes from 00 to 10 at the history-entry report and stays 10
         // at completion, while the phase stays "loading" until then.
         EXPECT_EQ(
             std::vector<std::string>(log.end() - 3, log.end()),
             (std::vector<std::string>{"state loading 00", "state loading 10", "state ready 10"}));
       }},
      {"21 browser process failure: failed, hidden",
       [](HostSession& s) {
         // A process failure after "ready" reports "failed" and hides the view.
         s.StartToReady();
         wv::FailProcess(s.MainId(), COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
         Pump();
       },
       Then(kStart, {"failed"}), [](HostSession& s) { EXPECT_FALSE(MainVisible(s)); }},
      {"22 reload in failed: everything rebuilt",
       [](HostSession& s) {
         // Reload from "failed" rebuilds everything: a new environment, a new controller, and the
         // full kStart sequence again.
         s.StartToReady();
         wv::FailProcess(s.MainId(), COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
         Pump();
         s.Call("reload");
         Pump();
       },
       Then(kStart, Then({"failed"}, kStart)),
       [](HostSession& s) {
         const auto& journal = wv::GetJournal();
         EXPECT_EQ(journal.environments.size(), 2u);
         ASSERT_EQ(journal.controllers.size(), 2u);
         // The old controller is closed and the new one is open. MainId now names the new
         // controller's web view.
         EXPECT_TRUE(journal.controllers[0].closed);
         EXPECT_FALSE(journal.controllers[1].closed);
         EXPECT_EQ(s.MainId(), journal.controllers[1].webView);
       }},
      {"23 reload with a web view: reloaded in place",
       [](HostSession& s) {
         // Reload from "ready" reloads in place with no new environment. It reports "loading" then
         // "ready".
         s.StartToReady();
         s.Call("reload");
         Pump();
       },
       Then(kStart, {"loading", "ready"}),
       [](HostSession&) {
         const auto& journal = wv::GetJournal();
         EXPECT_EQ(journal.environments.size(), 1u);
         EXPECT_EQ(journal.navigations.back().kind, wv::NavigationKind::Reload);
       }},
      // Reloading a foreign page would be refused in silence, and Retry with it.
      {"23 reload off the application origin: back to the origin",
       [](HostSession& s) {
         // Reloading the foreign page would be refused, so reload navigates back to AppOriginUrl
         // on the same controller instead.
         s.StartToReady();
         s.ForceLoadInMainView(kForeign);
         wv::PageNavigate(s.MainId(), kForeign, wv::Initiator::Script);
         Pump();
         s.Call("reload");
         Pump();
       },
       Then(kStart, {"ready", "offline", "loading", "loading", "ready"}),
       [](HostSession& s) {
         const auto& journal = wv::GetJournal();
         EXPECT_EQ(journal.navigations.back().kind, wv::NavigationKind::Navigate);
         EXPECT_EQ(journal.navigations.back().uri, AppOriginUrl);
         EXPECT_EQ(journal.controllers.size(), 1u);
         EXPECT_TRUE(MainVisible(s));
       }},
      {"23 reload without a web view: the session starts",
       [](HostSession& s) {
         // The runtime is missing at initialize, then installed, and reload runs the whole start.
         // The failed attempt never requested an environment, so the journal holds one.
         wv::SetInstallState(wv::InstallState::None);
         s.Call("initialize");
         wv::SetInstallState(wv::InstallState::Stable);
         s.Call("reload");
         Pump();
       },
       Then({"runtimeMissing"}, kStart),
       [](HostSession&) { EXPECT_EQ(wv::GetJournal().environments.size(), 1u); }},
      {"24 Shutdown: no further reports, calls get closed",
       [](HostSession& s) {
         // After Shutdown, SetPhase sends nothing (phases stay kStart), and a channel call is
         // answered with "error closed".
         s.StartToReady();
         s.state()->Shutdown();
         s.state()->SetPhase(bridge::kPhaseReady);
         s.Call("reload");
       },
       kStart,
       [](HostSession& s) {
         EXPECT_FALSE(s.state()->alive);
         EXPECT_EQ(s.Log().back(), "reply reload error closed");
         // Shutdown also closes the main view's controller.
         EXPECT_TRUE(wv::GetJournal().controllers[0].closed);
       }},
  };

  // The trace labels each failure with its row name, since all rows run in one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSession session;
    c.run(session);
    EXPECT_EQ(session.Phases(), c.phases);
    c.check(session);
  }
}

}  // namespace

}  // namespace corventa
