/*
 * Tests BridgeController against a WidgetTester with a fake host. start registers a handler for
 * the bridge channel and sends "initialize", and "state" calls from the host then set the phase
 * and the back/forward flags and notify listeners. invoke sends a command, and an error reply, a
 * missing handler or 30 seconds of silence turns the phase to failed. dispose removes the handler
 * and the listeners, and a later start does nothing. Pump runs due work and moves a fake clock
 * counted in microseconds, so time limits are hit exactly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/toolkit/framework/testing/widget_tester.h"
#include "ui/bridge_controller.h"

namespace app {
namespace {

using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::MethodReply;
using toolkit::testing::Answer;
using toolkit::testing::FakeEngineHost;
using toolkit::testing::WidgetTester;

// One second in the fake clock's microseconds, the unit of sentAtMicroseconds.
constexpr int64_t kSecond = 1'000'000;

// Builds a map with string keys; a key given twice keeps the later value.
EncodableValue Map(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map[EncodableValue(key)] = value;
  return EncodableValue(map);
}

EncodableValue Report(const char* phase, bool back, bool forward) {
  return Map({{"phase", phase}, {"canGoBack", back}, {"canGoForward", forward}});
}

// A controller on a running binding, with a count of its notifications.
class BridgeControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tester.StartLibrary([] {});
    bridge = std::make_shared<BridgeController>();
    // Counts every notification; tests reset it to zero just before the step they measure.
    bridge->AddListener([this] { ++notifications; });
  }

  FakeEngineHost& host() { return tester.host(); }
  std::vector<std::string> Sent() { return host().MethodsSent(corventa::bridge::kChannel); }

  // Delivers a call from the host and returns the UI's reply.
  toolkit::testing::UiReply HostCalls(const std::string& method, EncodableValue arguments) {
    // SendMethodCall returns the call's index, Pump lets the UI answer, and ReplyTo fetches that
    // answer.
    size_t index = host().SendMethodCall(corventa::bridge::kChannel, method, std::move(arguments));
    tester.Pump();
    return host().ReplyTo(index);
  }

  WidgetTester tester;
  std::shared_ptr<BridgeController> bridge;
  int notifications = 0;
};

TEST_F(BridgeControllerTest, ConstructionRegistersNothingAndSendsNothing) {
  EXPECT_EQ(bridge->phase(), ShellPhase::starting);
  EXPECT_FALSE(bridge->canGoBack());
  EXPECT_FALSE(bridge->canGoForward());
  EXPECT_FALSE(bridge->disposed());
  EXPECT_EQ(bridge->channel().name(), "com.corventa/webview2");
  // Pumping shows that nothing is registered or sent later either.
  tester.Pump();
  EXPECT_FALSE(host().HasHandler(corventa::bridge::kChannel));
  EXPECT_TRUE(host().calls().empty());
}

TEST_F(BridgeControllerTest, StartRegistersTheHandlerThenSendsInitializeWithNullArguments) {
  int finished = 0;
  bridge->start([&] { ++finished; });
  EXPECT_TRUE(host().HasHandler(corventa::bridge::kChannel));
  ASSERT_EQ(host().calls().size(), 1u);
  const auto& call = host().calls()[0];
  EXPECT_EQ(call.channel, "com.corventa/webview2");
  EXPECT_EQ(call.method, "initialize");
  EXPECT_TRUE(call.arguments.IsNull());
  EXPECT_TRUE(call.wantsReply);
  EXPECT_EQ(finished, 0) << "the reply never arrives inside the call";
  tester.Pump();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(bridge->phase(), ShellPhase::starting) << "a success reply changes nothing";
  EXPECT_EQ(notifications, 0);
}

TEST_F(BridgeControllerTest, StateReportsFollowTheHandlerRules) {
  // One host call, plus the phase, flags and notification expected after it.
  struct Case {
    const char* name;
    const char* method;
    EncodableValue arguments;
    ShellPhase phase;
    bool back;
    bool forward;
    bool notifies;
  };
  // Every case starts from {"loading", back, forward} = {loading, true, true}.
  const Case cases[] = {
      {"ready", "state", Report("ready", true, false), ShellPhase::ready, true, false, true},
      {"offline", "state", Report("offline", false, true), ShellPhase::offline, false, true, true},
      {"runtimeMissing", "state", Report("runtimeMissing", false, false),
       ShellPhase::runtimeMissing, false, false, true},
      {"failed", "state", Report("failed", true, true), ShellPhase::failed, true, true, true},
      {"unchanged report still notifies", "state", Report("loading", true, true),
       ShellPhase::loading, true, true, true},
      {"phase in other letter case keeps the phase, takes the flags", "state",
       Report("Ready", false, true), ShellPhase::loading, false, true, true},
      {"starting keeps the phase", "state", Report("starting", false, false), ShellPhase::loading,
       false, false, true},
      {"closed is no phase", "state", Report("closed", false, false), ShellPhase::loading, false,
       false, true},
      {"missing phase", "state", Map({{"canGoBack", true}}), ShellPhase::loading, true, false,
       true},
      {"phase of another type", "state", Map({{"phase", int32_t{2}}, {"canGoForward", true}}),
       ShellPhase::loading, false, true, true},
      {"flags only from boolean true", "state",
       Map({{"phase", "ready"}, {"canGoBack", "true"}, {"canGoForward", int32_t{1}}}),
       ShellPhase::ready, false, false, true},
      {"null flags", "state",
       Map({{"phase", "ready"}, {"canGoBack", EncodableValue()}, {"canGoForward", false}}),
       ShellPhase::ready, false, false, true},
      {"empty map", "state", EncodableValue(EncodableMap{}), ShellPhase::loading, false, false,
       true},
      {"list argument changes nothing", "state",
       EncodableValue(EncodableList{EncodableValue("ready"), EncodableValue(true)}),
       ShellPhase::loading, true, true, false},
      {"null argument changes nothing", "state", EncodableValue(), ShellPhase::loading, true, true,
       false},
      {"string argument changes nothing", "state", EncodableValue("ready"), ShellPhase::loading,
       true, true, false},
      {"other method changes nothing", "status", Report("ready", false, false), ShellPhase::loading,
       true, true, false},
      {"method name is case-sensitive", "State", Report("ready", false, false), ShellPhase::loading,
       true, true, false},
  };
  // The table shows the rules. A map argument always notifies and sets each flag to true only for
  // a boolean true, otherwise to false. It changes the phase only for a known lowercase name other
  // than "starting". Any other argument or method name leaves everything as it was and does not
  // notify.
  bridge->start();
  tester.Pump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting to loading with both flags true before each case makes every change visible and
    // keeps the cases independent.
    HostCalls("state", Report("loading", true, true));
    ASSERT_EQ(bridge->phase(), ShellPhase::loading);
    notifications = 0;

    auto reply = HostCalls(c.method, c.arguments);
    EXPECT_EQ(bridge->phase(), c.phase);
    EXPECT_EQ(bridge->canGoBack(), c.back);
    EXPECT_EQ(bridge->canGoForward(), c.forward);
    EXPECT_EQ(notifications, c.notifies ? 1 : 0);
    // Every call from the host is answered with success and no value.
    ASSERT_TRUE(reply.arrived);
    ASSERT_TRUE(reply.envelope.has_value());
    EXPECT_EQ(reply.envelope->kind, MethodReply::Kind::kSuccess);
    EXPECT_TRUE(reply.envelope->result.IsNull());
  }
}

TEST_F(BridgeControllerTest, ListenersSeePhaseAndFlagsOfTheSameReport) {
  bridge->start();
  tester.Pump();
  std::vector<std::tuple<ShellPhase, bool, bool>> seen;
  bridge->AddListener(
      [&] { seen.emplace_back(bridge->phase(), bridge->canGoBack(), bridge->canGoForward()); });
  HostCalls("state", Report("ready", true, false));
  HostCalls("state", Report("offline", false, true));
  EXPECT_EQ(seen, (std::vector<std::tuple<ShellPhase, bool, bool>>{
                      {ShellPhase::ready, true, false}, {ShellPhase::offline, false, true}}));
}

TEST_F(BridgeControllerTest, EveryKindOfFailedCommandShowsFailedAndKeepsTheFlags) {
  struct Case {
    const char* name;
    Answer answer;
    // How long to pump so that a command that is never answered runs out of time.
    int64_t wait;
  };
  const Case cases[] = {
      {"error closed", Answer::Error("closed"), 0},
      {"other error", Answer::Error("boom", "details"), 0},
      {"not implemented (no handler on the host)", Answer::NotImplemented(), 0},
      {"no reply in 30 seconds", Answer::Never(), 30 * kSecond},
  };
  bridge->start();
  tester.Pump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostCalls("state", Report("ready", true, false));
    notifications = 0;
    // Answers are set per method, so only "reload" gets this one.
    host().SetAnswer("reload", c.answer);
    int finished = 0;
    bridge->invoke("reload", [&] { ++finished; });
    tester.Pump(c.wait);
    EXPECT_EQ(bridge->phase(), ShellPhase::failed);
    // A failure keeps the flags from the last report: back true, forward false.
    EXPECT_TRUE(bridge->canGoBack());
    EXPECT_FALSE(bridge->canGoForward());
    EXPECT_EQ(notifications, 1);
    // The completion callback runs exactly once, whatever the kind of failure.
    EXPECT_EQ(finished, 1);
  }
}

TEST_F(BridgeControllerTest, SilentHostTurnsThePhaseToFailedExactly30SecondsAfterTheSend) {
  bridge->start();
  tester.Pump();
  HostCalls("state", Report("ready", false, false));
  host().SetAnswer("reload", Answer::Never());
  // These 7 seconds pass before the send, so they must not count toward the limit.
  tester.Pump(7 * kSecond);  // the limit runs from the send, not from the start
  bridge->invoke("reload");
  const size_t reloadCall = host().calls().size() - 1;
  EXPECT_EQ(host().calls()[reloadCall].sentAtMicroseconds, 7 * kSecond);

  // One microsecond short of 30 seconds the phase is still ready, and the last microsecond turns
  // it to failed.
  tester.Pump(30 * kSecond - 1);
  EXPECT_EQ(bridge->phase(), ShellPhase::ready);
  notifications = 0;
  tester.Pump(1);
  EXPECT_EQ(bridge->phase(), ShellPhase::failed);
  EXPECT_EQ(notifications, 1);

  // A success after the time-out is ignored; the next report puts things right.
  ASSERT_TRUE(host().Respond(reloadCall, Answer::Success()));
  tester.Pump();
  EXPECT_EQ(bridge->phase(), ShellPhase::failed);
  EXPECT_EQ(notifications, 1);
  HostCalls("state", Report("ready", false, false));
  EXPECT_EQ(bridge->phase(), ShellPhase::ready);
}

TEST_F(BridgeControllerTest, EachOutstandingCommandHasItsOwnLimit) {
  bridge->start();
  tester.Pump();
  host().SetDefaultAnswer(Answer::Never());
  // "back" is sent at 0 s and "forward" at 10 s. At 30 s "back" runs out, the report at 30 s sets
  // ready, and at 40 s "forward" runs out and sets failed again.
  bridge->invoke("back");
  tester.Pump(10 * kSecond);
  bridge->invoke("forward");
  tester.Pump(20 * kSecond);
  EXPECT_EQ(bridge->phase(), ShellPhase::failed);  // "back" ran out
  HostCalls("state", Report("ready", false, false));
  EXPECT_EQ(bridge->phase(), ShellPhase::ready);
  tester.Pump(10 * kSecond);
  EXPECT_EQ(bridge->phase(), ShellPhase::failed);  // "forward" fails over the report
}

TEST_F(BridgeControllerTest, CommandsWaitingOnThePersonHaveNoTimeLimit) {
  bridge->start();
  tester.Pump();
  HostCalls("state", Report("ready", true, false));
  // These three commands wait on the person, so even ten minutes of silence does not fail them.
  for (const char* method : {"repairCache", "openInBrowser", "installRuntime"}) {
    SCOPED_TRACE(method);
    host().SetAnswer(method, Answer::Never());
    int finished = 0;
    bridge->invoke(method, [&] { ++finished; });
    const size_t call = host().calls().size() - 1;
    // The person leaves the message box open for ten minutes.
    tester.Pump(600 * kSecond);
    EXPECT_EQ(bridge->phase(), ShellPhase::ready);
    EXPECT_EQ(finished, 0);
    ASSERT_TRUE(host().Respond(call, Answer::Success()));
    tester.Pump();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(bridge->phase(), ShellPhase::ready);
  }
  // A host that answers them with an error still shows the failure.
  host().SetAnswer("repairCache", Answer::Error("closed"));
  bridge->invoke("repairCache");
  tester.Pump();
  EXPECT_EQ(bridge->phase(), ShellPhase::failed);
}

TEST_F(BridgeControllerTest, DisposeWhileACommandWaitsLeavesEverythingAsItWas) {
  bridge->start();
  tester.Pump();
  HostCalls("state", Report("ready", true, true));
  host().SetAnswer("repairCache", Answer::Never());
  host().SetAnswer("openInBrowser", Answer::Never());
  bridge->invoke("repairCache");
  bridge->invoke("openInBrowser");
  // repairCache was sent just before openInBrowser, so it is the second-to-last call.
  const size_t repairCall = host().calls().size() - 2;
  notifications = 0;

  // After dispose, neither the error reply nor the passing time may change the state.
  bridge->dispose();
  EXPECT_TRUE(bridge->disposed());
  EXPECT_FALSE(host().HasHandler(corventa::bridge::kChannel));
  EXPECT_FALSE(bridge->HasListeners());

  // The prompt is answered with an error; the other command times out.
  host().Respond(repairCall, Answer::Error("closed"));
  tester.Pump(31 * kSecond);
  EXPECT_EQ(bridge->phase(), ShellPhase::ready);
  EXPECT_TRUE(bridge->canGoBack());
  // Reports find no handler any more.
  auto reply = HostCalls("state", Report("offline", false, false));
  // The handler is gone, so the host gets not implemented and the report is dropped.
  EXPECT_TRUE(reply.notImplemented);
  EXPECT_EQ(bridge->phase(), ShellPhase::ready);
  EXPECT_EQ(notifications, 0);

  // And it is never started again.
  const size_t sent = host().calls().size();
  // start on a disposed controller neither sends anything nor registers a handler.
  bridge->start();
  tester.Pump();
  EXPECT_EQ(host().calls().size(), sent);
  EXPECT_FALSE(host().HasHandler(corventa::bridge::kChannel));
}

TEST_F(BridgeControllerTest, ACommandOutlivingItsControllerIsHarmless) {
  host().SetAnswer("reload", Answer::Never());
  int finished = 0;
  bridge->invoke("reload", [&] { ++finished; });
  // The controller is gone before the 30 seconds pass, yet the callback still runs once when the
  // time runs out.
  bridge.reset();
  tester.Pump(30 * kSecond);
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace app
