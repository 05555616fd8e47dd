// The Overview's flows end to end: each scenario in tools/sim/scenarios runs
// the real program (wWinMain, the host, app.so) on the stand-ins through the
// simulator's driver, in this process; the scenario's expectations are the
// checks. The driver's own failure paths are tested here too, since a driver
// that cannot fail would make every scenario pass.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/sim/simulator.h"

#ifndef SCENARIO_DIR
#error "SCENARIO_DIR must name tools/sim/scenarios"
#endif
#ifndef CORVENTA_BIN_DIR
#error "CORVENTA_BIN_DIR must name the folder holding data/app.so"
#endif

namespace {

sim::Result RunStream(std::istream& input, std::string* timeline) {
  sim::Options options;
  options.engineFolder = CORVENTA_BIN_DIR;
  std::ostringstream out;
  sim::Result result = sim::RunScenario(input, out, options);
  *timeline = out.str();
  return result;
}

sim::Result RunText(const std::string& text, std::string* timeline) {
  std::istringstream input(text);
  return RunStream(input, timeline);
}

class ScenarioTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ScenarioTest, EveryExpectationHolds) {
  std::ifstream input(std::string(SCENARIO_DIR) + "/" + GetParam());
  ASSERT_TRUE(input) << GetParam();
  std::string timeline;
  sim::Result result = RunStream(input, &timeline);
  EXPECT_EQ(result.exitCode, 0) << timeline;
  EXPECT_EQ(result.programExitCode, 0) << timeline;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest,
                         ::testing::Values("demo.scn", "e2e/start_up.scn", "e2e/typical_event.scn",
                                           "e2e/no_runtime_install.scn", "e2e/offline_retry.scn",
                                           "e2e/process_failure_reload.scn",
                                           "e2e/sign_in_popups.scn", "e2e/blob_download.scn",
                                           "e2e/cache_repair.scn", "e2e/french.scn",
                                           "e2e/close_with_popups.scn"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(name.rfind('/') + 1);
                           std::string out;
                           for (char c : name.substr(0, name.find('.'))) {
                             if (std::isalnum(static_cast<unsigned char>(c))) out += c;
                           }
                           return out;
                         });

// The timeline is in the order things happen: on closing, the program closes
// its browser before the windows go.
TEST(ScenarioDriverTest, TimelinePrintsEventsInTheOrderTheyHappen) {
  std::string timeline;
  sim::Result result = RunText(
      "start\n"
      "wait 1s\n"
      "expect phase ready\n"
      "close\n"
      "expect exit-code 0\n",
      &timeline);
  EXPECT_EQ(result.exitCode, 0) << timeline;
  const size_t browserClosed = timeline.find("browser main: closed");
  ASSERT_NE(browserClosed, std::string::npos) << timeline;
  for (const char* window : {"window destroyed: toolkit view", "window destroyed: main window"}) {
    const size_t destroyed = timeline.find(window);
    ASSERT_NE(destroyed, std::string::npos) << window << "\n" << timeline;
    EXPECT_LT(browserClosed, destroyed) << window << "\n" << timeline;
  }
}

// The title bar follows the app theme, and the timeline says so.
TEST(ScenarioDriverTest, TimelineShowsTheTitleBarTheme) {
  for (const char* theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    std::string timeline;
    sim::Result result = RunText(std::string("theme ") + theme +
                                     "\nstart\nwait 1s\nclose\nexpect exit-code 0\n",
                                 &timeline);
    EXPECT_EQ(result.exitCode, 0) << timeline;
    const std::string line = std::string("window attribute: main window dark title bar ") +
                             (std::string(theme) == "dark" ? "on" : "off");
    EXPECT_NE(timeline.find(line), std::string::npos) << timeline;
  }
}

// Raw bytes on the bridge: a call the UI cannot decode is answered "not
// implemented" and changes nothing; a well-formed report still counts.
TEST(ScenarioDriverTest, BridgeSendDeliversRawBytesToTheUi) {
  std::string timeline;
  sim::Result result = RunText(
      // No browser covers the panel, so what the UI makes of a report shows.
      "runtime none\n"
      "start\n"
      "wait 100ms\n"
      // "state" and a map that claims two entries but holds none.
      "bridge-send 0705 7374617465 0d02\n"
      "wait 100ms\n"
      "expect text \"Microsoft Edge WebView2 Runtime is required\"\n"
      // "state" {"phase": "offline"}, in two words.
      "bridge-send 070573746174650d01070570686173650707 6f66666c696e65\n"
      "wait 100ms\n"
      "expect text \"Unable to connect to Corventa.\"\n"
      "close\n"
      "expect exit-code 0\n",
      &timeline);
  EXPECT_EQ(result.exitCode, 0) << timeline;
  EXPECT_NE(timeline.find("the host sends 9 bytes to the UI: 07 05 73 74 61 74 65 0d 02"),
            std::string::npos)
      << timeline;
  EXPECT_NE(timeline.find("bridge host -> ui: (not a method call, 9 bytes)"), std::string::npos)
      << timeline;
  EXPECT_NE(timeline.find("bridge ui -> host: reply to ?: not implemented"), std::string::npos)
      << timeline;
  EXPECT_NE(timeline.find("bridge host -> ui: state {phase: \"offline\"}"), std::string::npos)
      << timeline;

  // Not hexadecimal: the scenario stops at that line before anything runs.
  result = RunText("start\nbridge-send 0g\n", &timeline);
  EXPECT_EQ(result.exitCode, 2) << timeline;
}

TEST(ScenarioDriverTest, AFailedExpectationFailsTheRunWithItsLine) {
  std::string timeline;
  sim::Result result = RunText(
      "start\n"
      "wait 100ms\n"
      "expect phase offline\n"
      "expect phase ready\n"
      "close\n"
      "expect exit-code 0\n",
      &timeline);
  EXPECT_EQ(result.exitCode, 1) << timeline;
  EXPECT_EQ(result.failedExpectations, 1);
  EXPECT_NE(timeline.find("FAILED line 3: expect phase offline (the phase is ready)"),
            std::string::npos)
      << timeline;
  EXPECT_NE(timeline.find("ok: expect exit-code 0"), std::string::npos) << timeline;
}

TEST(ScenarioDriverTest, BadLinesStopTheRunWithTheirLineNumber) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"unknown command before start", "runtime stable\nfrobnicate 3\nstart\n",
       "line 2: unknown command 'frobnicate'"},
      {"unterminated quote", "start\npress \"Reload\n", "line 2: unterminated quote"},
      {"bad duration", "start\nwait soon\n", "line 2: wait: bad duration 'soon'"},
      {"unknown expectation", "start\n\n# note\nexpect colour blue\n",
       "line 4: expect: unknown expectation 'colour'"},
      {"unknown network error", "answer https://app.corventa.com/ error gone\n",
       "line 1: answer: unknown network error 'gone'"},
      {"action before start", "press Reload\n", "line 1: 'press' needs the running program"},
      {"screen expectation before start", "expect text Reload\n",
       "line 1: 'expect text' needs the running program"},
      {"exit code expected while running", "start\nexpect exit-code 0\n",
       "line 2: 'expect exit-code' needs the program to have ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string timeline;
    sim::Result result = RunText(c.text, &timeline);
    EXPECT_EQ(result.exitCode, 2) << timeline;
    EXPECT_EQ(result.error.rfind(c.message, 0), 0u) << result.error;
    // A run stopped inside the program still ends it cleanly.
    if (timeline.find("program started") != std::string::npos) {
      EXPECT_NE(timeline.find("program ended with exit code 0"), std::string::npos) << timeline;
    }
  }
}

TEST(ScenarioDriverTest, AStepThatCannotBeDoneStopsTheRunAndClosesTheProgram) {
  std::string timeline;
  sim::Result result = RunText(
      "start\n"
      "wait 100ms\n"
      "press Retry\n"
      "expect phase ready\n",
      &timeline);
  EXPECT_EQ(result.exitCode, 1) << timeline;
  EXPECT_NE(timeline.find("FAILED line 3: no enabled button \"Retry\""), std::string::npos)
      << timeline;
  // Nothing after the failed step ran.
  EXPECT_EQ(timeline.find("expect phase ready"), std::string::npos) << timeline;
  EXPECT_NE(timeline.find("program ended with exit code 0"), std::string::npos) << timeline;
}

TEST(ScenarioDriverTest, HexShowsTheBytesOfEachBridgeMessage) {
  sim::Options options;
  options.engineFolder = CORVENTA_BIN_DIR;
  options.hex = true;
  std::istringstream input("start\nwait 10ms\nclose\n");
  std::ostringstream out;
  ASSERT_EQ(sim::RunScenario(input, out, options).exitCode, 0) << out.str();
  // "initialize" with null arguments: string tag 7, size 10, the name, null.
  EXPECT_NE(out.str().find("bytes: 07 0a 69 6e 69 74 69 61 6c 69 7a 65 00"), std::string::npos)
      << out.str();
}

}  // namespace
