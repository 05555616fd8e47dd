// The bridge commands as the UI sends them: the cache repair with its prompt,
// the hand-off to the default browser with its failure message, and back,
// forward and reload on whatever main view there is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_test_support.h"

namespace corventa {

namespace {

using browser_test::AppUrl;
using browser_test::CountingWebView;
using browser_test::CountMainViewMoves;
using browser_test::HostSession;
using browser_test::Pump;
namespace wv = platform::webview2;
namespace desktop = platform::desktop;

// Expected prompt text, compared exactly with what the host passes to the message box, so any
// change to the host's wording must be made here too.
const std::u16string kPromptEnglish =
    u"Refresh the Corventa cache? Browser sign-in data will be preserved.";
const std::u16string kPromptFrench =
    u"Actualiser le cache de Corventa ? Les données de connexion du navigateur seront "
    u"conservées.";
// The message shown when the shell launch fails. English is also the fallback for languages other
// than French, as the de-DE case below expects.
const std::u16string kLaunchFailureEnglish = u"The browser could not be opened.";
const std::u16string kLaunchFailureFrench = u"Le navigateur n'a pas pu être ouvert.";

// A profile with a sign-in cookie, site storage and cached content.
void FillProfile(const std::u16string& folder) {
  // Each entry goes into the session's user data folder, so the repair tests can check afterwards
  // which kinds survived. Cookies and local storage must stay; disk cache and cache storage must
  // go.
  wv::PutBrowsingData(folder, COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES, "__session", "signed-in");
  wv::PutBrowsingData(folder, COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE, "prefs", "{}");
  wv::PutBrowsingData(folder, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, "stale.js", "old");
  wv::PutBrowsingData(folder, COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE, "sw-cache", "old");
}

bool Has(const std::u16string& folder, COREWEBVIEW2_BROWSING_DATA_KINDS kind,
         const std::string& name) {
  // Reads the fake runtime's per-folder store, so an entry removed by a clear makes this false.
  return wv::BrowsingData(folder, kind).count(name) != 0;
}

// Counts only journalled reload navigations, so the navigations made during start-up do not count.
// A repair that goes through adds exactly one.
size_t Reloads() {
  size_t count = 0;
  for (const auto& navigation : wv::GetJournal().navigations) {
    if (navigation.kind == wv::NavigationKind::Reload) ++count;
  }
  return count;
}

// With no runtime installed, initialize reports runtimeMissing and no view is made. repairCache
// therefore replies at once, and nothing is logged between the two replies.
TEST(RepairCacheTest, WithoutAMainViewThereIsNoPromptAndTheReplyIsImmediate) {
  HostSession session;
  wv::SetInstallState(wv::InstallState::None);
  session.Call("initialize");
  EXPECT_EQ(session.Call("repairCache"), "success");
  EXPECT_TRUE(desktop::MessageBoxes().empty());
  EXPECT_EQ(session.Log(),
            (std::vector<std::string>{"state runtimeMissing 00", "reply initialize success",
                                      "reply repairCache success"}));
}

TEST(RepairCacheTest, NoClearsNothing) {
  HostSession session;
  session.StartToReady();
  FillProfile(session.UserDataFolder());
  // Scripted answer for the next message box. IDNO must leave the journal's clear list empty and
  // the cached entry in place.
  desktop::ScriptMessageBoxAnswers({IDNO});
  EXPECT_EQ(session.Call("repairCache"), "success");
  Pump();

  auto boxes = desktop::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.text, kPromptEnglish);
  EXPECT_EQ(boxes[0].request.caption, u"Corventa");
  EXPECT_EQ(boxes[0].request.type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].request.owner, session.top);
  EXPECT_TRUE(wv::GetJournal().clears.empty());
  EXPECT_TRUE(
      Has(session.UserDataFolder(), COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, "stale.js"));
  EXPECT_EQ(Reloads(), 0u);
}

// The prompt promises that the sign-in survives: only the caches go.
TEST(RepairCacheTest, YesClearsTheCachesKeepsTheSignInAndReloads) {
  HostSession session;
  session.StartToReady();
  const std::u16string profile = session.UserDataFolder();
  FillProfile(profile);
  desktop::ScriptMessageBoxAnswers({IDYES});

  // The reply comes before Pump. The clear is already journalled, but its completion, the data
  // removal and the reload only happen once Pump runs the queued work.
  EXPECT_EQ(session.Call("repairCache"), "success");
  // Answered once the clearing has started, before it ends.
  ASSERT_EQ(wv::GetJournal().clears.size(), 1u);
  EXPECT_EQ(wv::GetJournal().clears[0].first, profile);
  // The second element is the kinds mask passed to the clear; the Has checks after Pump show what
  // it removed.
  EXPECT_EQ(wv::GetJournal().clears[0].second, 0x110);
  EXPECT_EQ(Reloads(), 0u);

  Pump();
  EXPECT_FALSE(Has(profile, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, "stale.js"));
  EXPECT_FALSE(Has(profile, COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE, "sw-cache"));
  EXPECT_TRUE(Has(profile, COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES, "__session"));
  EXPECT_TRUE(Has(profile, COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE, "prefs"));
  EXPECT_EQ(Reloads(), 1u);
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseReady);
}

TEST(RepairCacheTest, ThePromptFollowsTheUserLanguage) {
  HostSession session;
  // Set before start-up; fr-CA selects the French prompt just as the other French locales do in
  // these tests.
  desktop::SetUserLanguage("fr-CA");
  session.StartToReady();
  desktop::ScriptMessageBoxAnswers({IDNO});
  session.Call("repairCache");
  ASSERT_EQ(desktop::MessageBoxes().size(), 1u);
  EXPECT_EQ(desktop::MessageBoxes()[0].request.text, kPromptFrench);
  EXPECT_EQ(desktop::MessageBoxes()[0].request.caption, u"Corventa");
}

TEST(RepairCacheTest, NothingIsClearedWhenTheRuntimeHasNoProfilesOrTheClearingFails) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    size_t clears;
  };
  // Withheld interfaces stop the host before it asks for a clear, so none is journalled. A clear
  // failing on completion is journalled once but leaves the data. In every case no reload and no
  // second message box follow.
  const Case cases[] = {
      {"no ICoreWebView2_13", [] { wv::WithholdInterface(wv::OptionalInterface::WebView2_13); }, 0},
      {"no ICoreWebView2Profile2", [] { wv::WithholdInterface(wv::OptionalInterface::Profile2); },
       0},
      {"clearing fails",
       [] {
         // The call itself is accepted, and E_ACCESSDENIED arrives only in the completion handler.
         wv::FailCalls(wv::RuntimeCall::ClearBrowsingData, wv::FailureMode::OnCompletion,
                       E_ACCESSDENIED);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSession session;
    // Runs before StartToReady, so the withheld interface or scripted failure is in place when the
    // view is built.
    c.arrange();
    session.StartToReady();
    FillProfile(session.UserDataFolder());
    desktop::ScriptMessageBoxAnswers({IDYES});
    EXPECT_EQ(session.Call("repairCache"), "success");
    Pump();
    EXPECT_EQ(wv::GetJournal().clears.size(), c.clears);
    EXPECT_TRUE(
        Has(session.UserDataFolder(), COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, "stale.js"));
    EXPECT_EQ(Reloads(), 0u);
    EXPECT_EQ(desktop::MessageBoxes().size(), 1u);  // the prompt, nothing more
  }
}

// While the prompt is open its loop keeps handling events and bridge calls;
// here the UI rebuilds the failed browser, so the view the user was asked
// about is gone when the answer comes.
TEST(RepairCacheTest, AMainViewGoneWhenThePromptClosesIsLeftAlone) {
  HostSession session;
  session.StartToReady();
  // Ends the browser process, which moves the session into the failed phase checked below.
  wv::FailProcess(session.MainId(), COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  Pump();
  ASSERT_EQ(session.Phases().back(), bridge::kPhaseFailed);
  FillProfile(session.UserDataFolder());

  // nullopt leaves the box open, so the call below blocks in the prompt's loop until the posted
  // task answers it.
  desktop::ScriptMessageBoxAnswers({std::nullopt});  // the user takes their time
  // This task runs inside the prompt's loop. The reload rebuilds the browser and only then is Yes
  // given, so the host must notice that the main view changed and skip clearing.
  platform::PostTask([&session] {
    session.Call("reload");
    desktop::AnswerMessageBox(IDYES);
  });
  EXPECT_EQ(session.Call("repairCache"), "success");

  EXPECT_EQ(desktop::MessageBoxes().at(0).answer, IDYES);
  EXPECT_TRUE(wv::GetJournal().clears.empty());
  const std::vector<std::string>& log = session.Log();
  // Only the last three entries are compared, so the start-up and failure reports before them are
  // ignored.
  ASSERT_GE(log.size(), 3u);
  // The inner call and its report come first; the prompt's reply last.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"state loading 00", "reply reload success",
                                      "reply repairCache success"}));
  // The rebuilt view finishes loading only when pumped, which brings the phase back to ready.
  Pump();
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseReady);
  EXPECT_TRUE(
      Has(session.UserDataFolder(), COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, "stale.js"));
}

// Only a page of the application leaves the shell; anything else gives way to
// the application origin.
TEST(OpenInBrowserTest, OpensTheCurrentApplicationPageOrTheOrigin) {
  struct Case {
    const char* name;
    std::function<void(HostSession&)> arrange;
    std::u16string opened;
  };
  // The query string and percent escape must reach the shell launch unchanged.
  const std::u16string page = AppUrl(u"projects/42/Plan?tab=files&x=%20y");
  // A sign-in URL is not an application page, so handing it off falls back to the origin.
  const std::u16string signIn = std::u16string(u"https://") + SignInHost + u"/o/oauth2/auth?x=1";
  const Case cases[] = {
      {"before any web view", [](HostSession&) {}, AppOriginUrl},
      {"on the application origin", [](HostSession& s) { s.StartToReady(); }, AppOriginUrl},
      {"on an application page",
       [&page](HostSession& s) {
         s.StartToReady();
         wv::PageNavigate(s.MainId(), page, wv::Initiator::User);
         Pump();
       },
       page},
      {"on the sign-in page",
       [&signIn](HostSession& s) {
         s.StartToReady();
         // Puts the sign-in page in the main view; the assertion confirms that history ends there
         // before the command runs.
         s.ForceLoadInMainView(signIn);
         wv::PageNavigate(s.MainId(), signIn, wv::Initiator::Script);
         Pump();
         ASSERT_EQ(wv::HistoryOf(s.MainId()).entries.back(), signIn);
       },
       AppOriginUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSession session;
    c.arrange(session);
    // Counting launches before the call lets each case check that exactly one new launch was made.
    const size_t before = desktop::ShellLaunches().size();
    EXPECT_EQ(session.Call("openInBrowser"), "success");
    auto launches = desktop::ShellLaunches();
    ASSERT_EQ(launches.size(), before + 1);
    EXPECT_EQ(launches.back().file, c.opened);
    EXPECT_EQ(launches.back().verb, u"open");
    EXPECT_EQ(launches.back().owner, session.top);
    // With SEE_MASK_NOASYNC the launch finishes before ShellExecuteEx returns, and
    // SEE_MASK_FLAG_NO_UI keeps the shell from showing its own error, leaving the host's message
    // as the only one.
    EXPECT_EQ(launches.back().mask, SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI);
    EXPECT_EQ(launches.back().show, SW_SHOWNORMAL);
    EXPECT_TRUE(desktop::MessageBoxes().empty());
  }
}

TEST(InstallRuntimeTest, OpensTheDownloadPageEvenWithARuntimeInstalled) {
  HostSession session;
  session.StartToReady();
  EXPECT_EQ(session.Call("installRuntime"), "success");
  ASSERT_EQ(desktop::ShellLaunches().size(), 1u);
  // The download page is opened whether or not a runtime is present.
  EXPECT_EQ(desktop::ShellLaunches()[0].file, RuntimeDownloadUrl);
}

// A failed hand-off gets the host's own message, in the user's language; the
// command is answered once the message has been closed.
TEST(OpenInBrowserTest, AFailedLaunchIsExplainedBeforeTheReply) {
  struct Case {
    const char* command;
    const char* language;
    std::u16string text;
  };
  const Case cases[] = {
      {"openInBrowser", "en-US", kLaunchFailureEnglish},
      {"openInBrowser", "fr-FR", kLaunchFailureFrench},
      {"installRuntime", "fr-CA", kLaunchFailureFrench},
      {"installRuntime", "de-DE", kLaunchFailureEnglish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.language);
    HostSession session;
    desktop::SetUserLanguage(c.language);
    // Scripts the next shell launch to fail with ERROR_NO_ASSOCIATION, which triggers the host's
    // message.
    desktop::ScriptShellLaunchResults({ERROR_NO_ASSOCIATION});
    desktop::ScriptMessageBoxAnswers({std::nullopt});
    bool repliedBeforeClose = false;
    // Runs inside the message box's loop. A non-empty log at that point would mean the reply went
    // out before the box closed.
    platform::PostTask([&] {
      repliedBeforeClose = !session.Log().empty();
      desktop::AnswerMessageBox(IDOK);
    });

    EXPECT_EQ(session.Call(c.command), "success");
    EXPECT_FALSE(repliedBeforeClose);
    auto boxes = desktop::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, c.text);
    EXPECT_EQ(boxes[0].request.caption, u"Corventa");
    EXPECT_EQ(boxes[0].request.type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(boxes[0].request.owner, session.top);
    EXPECT_EQ(boxes[0].answer, IDOK);
  }
}

// No StartToReady, so no environment exists, and back and forward must not create one.
TEST(BackForwardTest, WithoutAMainViewOnlyTheReplyGoesOut) {
  HostSession session;
  EXPECT_EQ(session.Call("back"), "success");
  EXPECT_EQ(session.Call("forward"), "success");
  EXPECT_EQ(session.Log(),
            (std::vector<std::string>{"reply back success", "reply forward success"}));
  EXPECT_TRUE(wv::GetJournal().environments.empty());
}

TEST(BackForwardTest, MovesAreAskedForWithoutCheckingTheHistory) {
  HostSession session;
  session.StartToReady();
  // Counts GoBack and GoForward calls reaching the main view. Each command must reach it exactly
  // once, whatever the history holds.
  ComPtr<CountingWebView> counting = CountMainViewMoves(session.state());
  EXPECT_EQ(session.Call("back"), "success");
  EXPECT_EQ(session.Call("forward"), "success");
  EXPECT_EQ(counting->goBackCalls, 1);
  EXPECT_EQ(counting->goForwardCalls, 1);
}

TEST(BackForwardTest, BackAndForwardWalkTheMainViewHistory) {
  HostSession session;
  session.StartToReady();
  const wv::WebViewId id = session.MainId();
  wv::PageNavigate(id, AppUrl(u"page2"), wv::Initiator::User);
  Pump();
  // Clearing the log makes Log().back() the report triggered by each move.
  session.ui.ClearLog();

  session.Call("back");
  Pump();
  EXPECT_EQ(wv::HistoryOf(id).current, 0);
  // Traced here: on entry 0 of two the report reads 01, and after forward, on entry 1, it reads
  // 10.
  EXPECT_EQ(session.Log().back(), "state ready 01");
  session.Call("forward");
  Pump();
  EXPECT_EQ(wv::HistoryOf(id).current, 1);
  EXPECT_EQ(session.Log().back(), "state ready 10");
}

TEST(ReloadTest, InOfflineTheExistingViewReloads) {
  HostSession session;
  // A 503 from the origin leaves the host in the offline phase instead of ready.
  wv::SetAnswer(AppOriginUrl, wv::UrlAnswer::Status(503));
  session.Call("initialize");
  Pump();
  ASSERT_EQ(session.Phases().back(), bridge::kPhaseOffline);

  // The origin now serves a page, so reload reaches ready. The counts of one show that the
  // existing environment and controller were reused rather than rebuilt.
  wv::SetAnswer(AppOriginUrl, wv::UrlAnswer::Page());
  EXPECT_EQ(session.Call("reload"), "success");
  Pump();
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseReady);
  EXPECT_EQ(wv::GetJournal().environments.size(), 1u);
  EXPECT_EQ(wv::GetJournal().controllers.size(), 1u);
  EXPECT_EQ(Reloads(), 1u);
}

}  // namespace

}  // namespace corventa
