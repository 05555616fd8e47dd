// The browser start-up beyond the transition table: the data folder on disk,
// empty override variables, and calls that arrive while a start is under way
// or after the session ended.
#include "webview_host/session_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser_test_support.h"

namespace corventa {

namespace {

using browser_test::HostSession;
using browser_test::Pump;
namespace wv = platform::webview2;

const std::vector<std::string> kStart = {"loading", "loading", "loading", "ready"};

TEST(ResolveDataRootTest, CreatesTheFolderWithItsParentsAndAcceptsAnExistingOne) {
  HostSession session;
  const std::filesystem::path local = session.folder / "Users" / "u" / "AppData" / "Local";
  platform::desktop::SetLocalAppDataRoot(local.string());

  const std::u16string root = ResolveDataRoot();
  EXPECT_EQ(root, platform::WidePath(local.string()) + u"\\Corventa");
  EXPECT_TRUE(std::filesystem::is_directory(local / "Corventa"));
  // The profile folder is the runtime's to make.
  EXPECT_FALSE(std::filesystem::exists(local / "Corventa" / "WebView2"));

  EXPECT_EQ(ResolveDataRoot(), root);
}

TEST(ResolveDataRootTest, EmptyWithoutALocalApplicationDataFolder) {
  HostSession session;
  platform::desktop::SetKnownFolderFailure(E_ACCESSDENIED);
  EXPECT_EQ(ResolveDataRoot(), u"");
}

TEST(InitializeSessionTest, ExistingFolderAndEmptyOverridesStartLikeAFreshMachine) {
  HostSession session;
  std::filesystem::create_directories(session.folder / "LocalAppData" / "Corventa");
  // Defined but empty counts as unset.
  for (const char16_t* name : OverrideVariables) {
    platform::desktop::SetEnvironmentValue(name, u"");
  }
  session.StartToReady();
  EXPECT_EQ(session.Phases(), kStart);
  EXPECT_EQ(wv::GetJournal().environments.at(0).userDataFolder, session.UserDataFolder());
  EXPECT_TRUE(
      std::filesystem::is_directory(session.folder / "LocalAppData" / "Corventa" / "WebView2"));
}

// Between the environment's arrival and the main controller's, the main view
// exists without a web view. "initialize" and "reload" then do nothing: a
// second start would build a second browser and lose the first.
TEST(InitializeSessionTest, CallsWhileTheMainControllerIsOnItsWayAreIgnored) {
  HostSession session;
  wv::HoldControllerCreations(true);
  session.Call("initialize");
  Pump();
  ASSERT_EQ(wv::HeldControllerCreations().size(), 1u);

  EXPECT_EQ(session.Call("initialize"), "success");
  EXPECT_EQ(session.Call("reload"), "success");
  Pump();
  EXPECT_EQ(session.Phases(), std::vector<std::string>{"loading"});
  EXPECT_EQ(wv::GetJournal().environments.size(), 1u);
  EXPECT_EQ(wv::HeldControllerCreations().size(), 1u);

  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));
  Pump();
  EXPECT_EQ(session.Phases(), kStart);
  EXPECT_EQ(wv::GetJournal().controllers.size(), 1u);
}

TEST(InitializeSessionTest, AControllerForAReplacedMainViewIsClosedAndChangesNothing) {
  HostSession session;
  wv::HoldControllerCreations(true);
  session.Call("initialize");
  Pump();
  // The session was rebuilt while the first controller was on its way.
  session.state()->SetPhase(bridge::kPhaseFailed);
  session.Call("reload");
  Pump();
  ASSERT_EQ(wv::HeldControllerCreations().size(), 2u);
  EXPECT_EQ(wv::GetJournal().environments.size(), 2u);

  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));  // the first view's
  Pump();
  const auto& controllers = wv::GetJournal().controllers;
  ASSERT_EQ(controllers.size(), 2u);
  EXPECT_TRUE(controllers[0].completed);
  EXPECT_TRUE(controllers[0].closed);
  EXPECT_TRUE(wv::GetJournal().navigations.empty());
  EXPECT_EQ(session.Phases(), (std::vector<std::string>{"loading", "failed", "loading"}));

  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));  // the current one
  Pump();
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseReady);
  EXPECT_EQ(session.MainId(), controllers[1].webView);
}

TEST(InitializeSessionTest, AnEnvironmentArrivingAfterShutdownIsIgnored) {
  HostSession session;
  session.Call("initialize");
  std::shared_ptr<State> state = session.state();
  state->Shutdown();
  Pump();
  EXPECT_TRUE(wv::GetJournal().environments.at(0).completed);
  EXPECT_FALSE(state->environment);
  EXPECT_FALSE(state->mainView);
  EXPECT_TRUE(wv::GetJournal().controllers.empty());
  EXPECT_EQ(session.Phases(), std::vector<std::string>{"loading"});
}

TEST(InitializeSessionTest, EveryRestartUsesANewEnvironmentAndTheSameDataFolder) {
  HostSession session;
  wv::FailCalls(wv::RuntimeCall::CreateEnvironment, wv::FailureMode::OnCompletion, E_FAIL, 1);
  session.Call("initialize");
  Pump();
  ASSERT_EQ(session.Phases(), (std::vector<std::string>{"loading", "failed"}));
  session.Call("initialize");
  Pump();
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseReady);
  const auto& environments = wv::GetJournal().environments;
  ASSERT_EQ(environments.size(), 2u);
  EXPECT_EQ(environments[1].userDataFolder, environments[0].userDataFolder);
  EXPECT_EQ(environments[1].releaseChannels, COREWEBVIEW2_RELEASE_CHANNELS_STABLE);
}

}  // namespace

}  // namespace corventa
