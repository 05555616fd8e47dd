// The bridge handler on the host's side of the channel: dispatch by name,
// "closed" after the session ends, and one reply per call.
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "platform/toolkit/method_result.h"
#include "webview_host/bridge.h"
#include "webview_host/state.h"
#include "webview_host/web_view_host.h"

namespace corventa {

namespace {

using host_test::HostTest;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::MethodReply;

// Fixture that starts the real web view host on a new top window and child view window, with a
// recording messenger in place of the UI, so each test can call the bridge by name and then
// inspect the shared State.
class BridgeTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    top_ = MakeWindow(u"BridgeTestTop", nullptr, WS_OVERLAPPEDWINDOW, nullptr, 800, 600);
    view_ = MakeWindow(u"BridgeTestView", nullptr, WS_CHILD | WS_VISIBLE, top_, 784, 561);
    // Registers the bridge handler on messenger_ and creates the State; the assertion below stops
    // a test early if no State came of it.
    InitializeWebViewHost(&messenger_, top_, view_);
    state_ = CurrentHostState();
    ASSERT_TRUE(state_);
  }

  void TearDown() override {
    // The fixture's own reference is dropped before shutdown, so the test itself does not keep the
    // State alive past ShutdownWebViewHost.
    state_.reset();
    ShutdownWebViewHost();
    HostTest::TearDown();
  }

  // The tests treat an empty result as no reply having been given to the call.
  std::optional<MethodReply> Call(const std::string& method,
                                  const EncodableValue* arguments = nullptr) {
    return messenger_.Call(bridge::kChannel, method, arguments);
  }

  host_test::RecordingMessenger messenger_;
  HWND top_ = nullptr;
  HWND view_ = nullptr;
  std::shared_ptr<State> state_;
};

// Seven names times three argument shapes gives 21 calls; each must get success with a null
// result, so arguments never change the answer.
TEST_F(BridgeTest, EveryCommandIsAnsweredWithSuccessAndNoValueWhateverItsArguments) {
  EncodableMap map{{EncodableValue("ignored"), EncodableValue(true)}};
  const EncodableValue arguments[] = {EncodableValue(), EncodableValue("text"),
                                      EncodableValue(map)};
  for (const char* name : {"initialize", "reload", "repairCache", "back", "forward",
                           "openInBrowser", "installRuntime"}) {
    for (const EncodableValue& argument : arguments) {
      SCOPED_TRACE(std::string(name) +
                   (argument.IsNull() ? " without arguments" : " with arguments"));
      auto reply = Call(name, &argument);
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->kind, MethodReply::Kind::kSuccess);
      EXPECT_TRUE(reply->result.IsNull());
    }
  }
}

// Near misses by case, a surrounding space, one letter too few or too many, or a trailing NUL byte
// (kept by the explicit lengths) must not match a command; "state" is the name of the host's
// reports, not a command.
TEST_F(BridgeTest, NamesOutsideTheSevenAreNotImplementedAndChangeNothing) {
  const std::string names[] = {
      "Reload",
      "RELOAD",
      "reload ",
      " reload",
      "reloa",
      "reloadx",
      "",
      "state",
      "openinbrowser",
      std::string("reload\0", 7),
      std::string("back\0x", 6),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE("'" + name + "'");
    auto reply = Call(name);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind, MethodReply::Kind::kNotImplemented);
  }
  // Unknown calls have no side effects: no report, and the State is still alive in "starting",
  // with no tasks and no pending environment.
  EXPECT_TRUE(messenger_.sent().empty()) << "no report for an unknown command";
  EXPECT_TRUE(state_->alive);
  EXPECT_EQ(state_->phase, "starting");
  EXPECT_TRUE(state_->tasks.empty());
  EXPECT_FALSE(state_->environmentPending);
}

TEST_F(BridgeTest, CallReachingAShutDownStateGetsClosedWithEmptyMessageAndNullDetails) {
  state_->Shutdown();  // the handler stays registered until ShutdownWebViewHost
  // Calls are encoded and delivered as raw bytes, so the exact reply bytes are compared rather
  // than a decoded view.
  const auto& codec = toolkit::StandardMethodCodec::GetInstance();
  // "unknown" is included: a shut-down State answers "closed" even for a name that would otherwise
  // be not implemented.
  for (const char* name : {"initialize", "back", "unknown"}) {
    SCOPED_TRACE(name);
    auto replies = messenger_.Deliver(bridge::kChannel, codec.EncodeMethodCall(name, nullptr));
    ASSERT_EQ(replies.size(), 1u);
    // Error envelope: code "closed", message "" (a string, not null), details null.
    const std::vector<uint8_t> expected = {1, 7, 6, 'c', 'l', 'o', 's', 'e', 'd', 7, 0, 0};
    EXPECT_EQ(replies[0], expected);
  }
  EXPECT_TRUE(messenger_.sent().empty());
  EXPECT_EQ(state_->phase, "starting");
}

// The answer given to a direct call of the handler.
class RecordingResult : public toolkit::MethodResult {
 public:
  // Turns each answer into one log line; the log vector is borrowed and must outlive the result.
  explicit RecordingResult(std::vector<std::string>* log) : log_(log) {}

 protected:
  void SuccessInternal(const EncodableValue* result) override {
    // A missing result and a null result both log plain "success".
    log_->push_back(result && !result->IsNull() ? "success value" : "success");
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue* details) override {
    log_->push_back("error " + code + " '" + message + "'" +
                    (details && !details->IsNull() ? " details" : ""));
  }
  void NotImplementedInternal() override { log_->push_back("notImplemented"); }

 private:
  std::vector<std::string>* log_;
};

// The handler is called directly with an expired weak pointer, the case in which no State is left
// to act on.
TEST_F(BridgeTest, CallWhoseStateIsGoneGetsClosed) {
  std::weak_ptr<State> weak = state_;
  state_.reset();
  ShutdownWebViewHost();
  // Reset plus shutdown must have released every strong reference, or the call below would reach a
  // live State.
  ASSERT_TRUE(weak.expired());

  std::vector<std::string> log;
  HandleBridgeCall(weak, toolkit::MethodCall("reload", nullptr),
                   std::make_unique<RecordingResult>(&log));
  EXPECT_EQ(log, std::vector<std::string>{"error closed ''"});
}

TEST_F(BridgeTest, ShutdownRemovesTheHandlerSoLaterCallsFindNone) {
  ASSERT_TRUE(messenger_.HasHandler(bridge::kChannel));
  std::weak_ptr<State> weak = state_;
  state_.reset();
  ShutdownWebViewHost();
  // After shutdown, a message on the channel would find no handler at all.
  EXPECT_FALSE(messenger_.HasHandler(bridge::kChannel));
  EXPECT_TRUE(weak.expired()) << "the handler must not keep the State alive";
  EXPECT_EQ(CurrentHostState(), nullptr);
}

}  // namespace

}  // namespace corventa
