// The engine with a real UI library (test_ui_library.cpp) loaded from a
// project folder: start-up and its failures, messages both ways, frames,
// taps, time-outs on the Machine clock, and shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/toolkit_control.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/display_backend.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"

#ifndef TOOLKIT_TEST_UI_LIBRARY
#error "TOOLKIT_TEST_UI_LIBRARY must name the test UI library"
#endif

namespace toolkit {
namespace {

namespace fs = std::filesystem;
using control::PumpMessages;

// Renders a reply as short text for the journal: null as "null", strings as they are, 32- and
// 64-bit integers through LongValue, and lists as bracketed items joined by "|", recursing into
// each item. Every other kind, maps included, becomes "value". For example, a list of 1, "a" and
// null gives "[1|a|null]".
std::string Describe(const EncodableValue& value) {
  if (value.IsNull()) return "null";
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  if (std::holds_alternative<int32_t>(value) || std::holds_alternative<int64_t>(value)) {
    return std::to_string(value.LongValue());
  }
  if (auto* list = std::get_if<EncodableList>(&value)) {
    std::string out = "[";
    // The journal starts as "[" (size 1), so the size rises above 1 once anything has been added,
    // and only then is a "|" put before the next item.
    for (const auto& item : *list) out += (out.size() > 1 ? "|" : "") + Describe(item);
    return out + "]";
  }
  return "value";
}

using Journal = std::shared_ptr<std::vector<std::string>>;

// Writes every answer it gets into a journal.
class RecordingResult : public MethodResult {
 public:
  // The journal is shared because InvokeMethod takes ownership of this result, and the test still
  // has to read the answers after handing it off.
  explicit RecordingResult(Journal journal) : journal_(std::move(journal)) {}

 protected:
  // A success with no value pointer is written as "success none", so it stays distinct from a null
  // value, which is written as "success null".
  void SuccessInternal(const EncodableValue* result) override {
    journal_->push_back("success " + (result ? Describe(*result) : "none"));
  }
  // The message is quoted so that an empty one still shows, as "error closed ''".
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue*) override {
    journal_->push_back("error " + code + " '" + message + "'");
  }
  void NotImplementedInternal() override { journal_->push_back("notImplemented"); }

 private:
  // Outlives this object, which the channel destroys once it has answered.
  Journal journal_;
};

class EngineTest : public ::testing::Test {
 protected:
  // Each test gets a fresh Machine, fresh desktop fakes and its own project folder holding
  // data/toolkit_assets, data/icudtl.dat and a copy of the test UI library as data/app.so. The
  // engine base folder is then pointed at that project.
  void SetUp() override {
    platform::Machine::Reset();
    platform::desktop::Reset();
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather than
    // a literal, and a null return means no folder was made.
    char pattern[] = "/tmp/toolkit_engine_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "data" / "toolkit_assets");
    // The creation test deletes this file to provoke "ICU data file not found".
    std::ofstream(root_ / "data" / "icudtl.dat") << "icu";
    fs::copy_file(TOOLKIT_TEST_UI_LIBRARY, root_ / "data" / "app.so");
    // The relative project paths used below, such as u"data" and u"data\\app.so", are meant to be
    // found under this folder.
    control::SetEngineBaseFolder(root_.string());
  }

  // The channels hold the engine's messenger, so they go before the controller that owns the
  // engine. The pump then drains work posted during shutdown before the folder is removed. The
  // creation test also calls this while controller_ is null.
  void TearDown() override {
    uiChannel_.reset();
    hostChannel_.reset();
    controller_.reset();
    PumpMessages();
    control::SetEngineBaseFolder("");
    fs::remove_all(root_);
  }

  // The entry-point arguments passed here are what the library later reports for "args", kept in
  // the same order.
  EngineProject Project(std::vector<std::string> args = {}) {
    EngineProject project(u"data");
    project.set_entry_point_arguments(std::move(args));
    return project;
  }

  // Starts the engine with a handler on "test/host" that answers by method
  // name and keeps the result of "slow" unanswered.
  void Start(std::vector<std::string> args = {}, int width = 800, int height = 600) {
    // A ViewController that failed to start leaves both engine() and view() null, so the ASSERTs
    // return from Start before any channel is built.
    controller_ = std::make_unique<ViewController>(width, height, Project(std::move(args)));
    ASSERT_NE(controller_->engine(), nullptr);
    ASSERT_NE(controller_->view(), nullptr);
    BinaryMessenger* messenger = controller_->engine()->messenger();
    // uiChannel_ sends the host's calls to the library on "test/ui". hostChannel_ receives on
    // "test/host" the calls that the library makes.
    uiChannel_ = std::make_unique<MethodChannel>(messenger, "test/ui",
                                                 &StandardMethodCodec::GetInstance());
    hostChannel_ = std::make_unique<MethodChannel>(messenger, "test/host",
                                                   &StandardMethodCodec::GetInstance());
    hostChannel_->SetMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          // Every call that reaches the handler is recorded before it is dispatched, so tests can
          // check both the order of calls and that a call never arrived.
          hostCalls_.push_back(call.method_name());
          const std::string& name = call.method_name();
          if (name == "hello") {
            result->Success(EncodableValue("hi"));
          } else if (name == "ping") {
            result->Success(EncodableValue("pong"));
          } else if (name == "fail") {
            result->Error("closed", "");
          } else if (name == "slow") {
            // The result is kept without an answer, so a test can answer it late, several times or
            // after shutdown, or let a time-out fire first.
            stashed_ = std::move(result);
          } else {
            result->NotImplemented();
          }
        });
  }

  // Calls `method` on the UI and returns what the host's result received.
  std::vector<std::string> CallUi(const std::string& method, EncodableValue arguments = {}) {
    // A fresh journal for each call means the returned vector holds only this call's answers.
    auto journal = std::make_shared<std::vector<std::string>>();
    uiChannel_->InvokeMethod(method, std::make_unique<EncodableValue>(std::move(arguments)),
                             std::make_unique<RecordingResult>(journal));
    // Answers are not delivered inside InvokeMethod, so without this pump the journal would still
    // be empty.
    PumpMessages();
    return *journal;
  }

  // The library's log builds up across calls (the time-out test reads the same entry twice).
  // Anything other than exactly one answer is reported as "no answer".
  std::string UiLog() {
    auto answer = CallUi("log");
    return answer.size() == 1 ? answer[0] : "no answer";
  }

  // Asks the library to call `method` on `channel`. The host's answer goes into the library's log,
  // not into the journal that CallUi returns, so callers read it through UiLog. The time-out is in
  // Machine-clock microseconds, as the thirty-second test shows with 30,000,000, and -1 is the
  // default.
  void UiInvokes(const std::string& method, int64_t timeout = -1,
                 const std::string& channel = "test/host") {
    CallUi("invoke", EncodableMap{{"method", method}, {"channel", channel}, {"timeout", timeout}});
  }

  fs::path root_;
  std::unique_ptr<ViewController> controller_;
  std::unique_ptr<MethodChannel> uiChannel_;
  std::unique_ptr<MethodChannel> hostChannel_;
  std::vector<std::string> hostCalls_;
  // Holds the unanswered result of the last "slow" call.
  std::unique_ptr<MethodResult> stashed_;
};

// Each case breaks the project in one way. It then expects no engine, one stderr line that
// contains the case's message, no running engine and no live windows.
TEST_F(EngineTest, CreationFailsWithOneLineForEachMissingPiece) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> breakProject;
    const char* message;
  };
  const Case cases[] = {
      {"asset folder", [](const fs::path& d) { fs::remove_all(d / "toolkit_assets"); },
       "asset folder not found"},
      {"ICU data file", [](const fs::path& d) { fs::remove(d / "icudtl.dat"); },
       "ICU data file not found"},
      {"UI library", [](const fs::path& d) { fs::remove(d / "app.so"); }, "UI library not found"},
      {"UI library that does not load",
       [](const fs::path& d) {
         // The file is replaced by text, so the library exists but cannot be loaded.
         fs::remove(d / "app.so");
         std::ofstream(d / "app.so") << "not a library";
       },
       "cannot load the UI library"},
      {"entry point", [](const fs::path& d) { fs::copy_file(d / "app.so", d / "plain.so"); },
       "entry point NoSuchEntry not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown followed by SetUp rebuilds an intact project and resets the Machine, so each case
    // breaks only its own piece. The first pass tears down the state the fixture itself set up.
    TearDown();
    SetUp();
    c.breakProject(root_ / "data");
    testing::internal::CaptureStderr();
    if (std::string(c.name) == "entry point") {
      // The product always asks for the default entry; the C API lets a
      // caller name another, which is how a missing one is shown here.
      ToolkitDesktopEngineProperties properties{};
      properties.assets_path = u"data\\toolkit_assets";
      properties.icu_data_path = u"data\\icudtl.dat";
      // plain.so is a copy of the real library, so only the missing entry point can make creation
      // fail.
      properties.ui_library_path = u"data\\plain.so";
      properties.entry_point = "NoSuchEntry";
      EXPECT_EQ(ToolkitDesktopEngineCreate(&properties), nullptr);
    } else {
      ViewController controller(800, 600, Project());
      EXPECT_EQ(controller.engine(), nullptr);
      EXPECT_EQ(controller.view(), nullptr);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Exactly one newline means each failure is reported in exactly one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(control::IsEngineRunning());
    // A failed creation must not leave a window behind.
    EXPECT_EQ(platform::Machine::LiveWindowCount(), 0u);
  }
}

TEST_F(EngineTest, EntryPointThatCannotStartFailsTheController) {
  testing::internal::CaptureStderr();
  // The "--refuse-to-start" argument makes the library's entry point fail, which the controller
  // has to report as failure, with a single line and no window.
  ViewController controller(800, 600, Project({"--refuse-to-start"}));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(controller.engine(), nullptr);
  EXPECT_EQ(controller.view(), nullptr);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(platform::Machine::LiveWindowCount(), 0u);
}

TEST_F(EngineTest, LibraryGetsTheArgumentsInOrder) {
  // The empty third argument shows up as "||" in the described list, and the last argument holds
  // non-ASCII UTF-8 bytes that must pass through unchanged.
  Start({"one", "two words", "", "caf\xC3\xA9"});
  EXPECT_EQ(CallUi("args"), std::vector<std::string>{"success [one|two words||caf\xC3\xA9]"});
}

TEST_F(EngineTest, LibraryWithoutArgumentsGetsAnEmptyList) {
  Start();
  EXPECT_EQ(CallUi("args"), std::vector<std::string>{"success []"});
}

TEST_F(EngineTest, MethodCallsRoundTripInBothDirections) {
  Start();
  // Describe would print a map as "value", so this map is checked through the captured copy
  // instead of the journal text.
  EncodableValue report =
      EncodableMap{{"phase", "loading"}, {"canGoBack", false}, {"canGoForward", true}};
  auto journal = std::make_shared<std::vector<std::string>>();
  // Host -> UI -> host: the UI echoes the map back.
  EncodableValue echoed;
  // Copies the decoded reply out before it is journaled, so the test can compare the whole value.
  class Capture : public RecordingResult {
   public:
    Capture(Journal j, EncodableValue* out) : RecordingResult(std::move(j)), out_(out) {}
    void SuccessInternal(const EncodableValue* result) override {
      if (result) *out_ = *result;
      RecordingResult::SuccessInternal(result);
    }
    EncodableValue* out_;
  };
  uiChannel_->InvokeMethod("echo", std::make_unique<EncodableValue>(report),
                           std::make_unique<Capture>(journal, &echoed));
  // The reply must wait for the message loop and never arrive inside InvokeMethod.
  EXPECT_TRUE(journal->empty()) << "delivered inside the call";
  PumpMessages();
  ASSERT_EQ(journal->size(), 1u);
  EXPECT_EQ(echoed, report);

  // UI -> host -> UI, with each kind of answer.
  UiInvokes("hello");
  UiInvokes("fail");
  UiInvokes("unknownMethod");
  PumpMessages();
  EXPECT_EQ(hostCalls_, (std::vector<std::string>{"hello", "fail", "unknownMethod"}));
  // Each log entry is "method: answer", in the order the library made its calls, and it covers all
  // three kinds of answer.
  EXPECT_EQ(UiLog(),
            "success [hello: success hi|fail: error closed ''|unknownMethod: notImplemented]");
}

TEST_F(EngineTest, RepliesArriveOnceAndInOrder) {
  Start();
  auto journal = std::make_shared<std::vector<std::string>>();
  // Five echoes are sent before any pumping, so the replies are queued together and must still
  // come back once each, in the order they were sent.
  for (int32_t i = 1; i <= 5; ++i) {
    uiChannel_->InvokeMethod("echo", std::make_unique<EncodableValue>(i),
                             std::make_unique<RecordingResult>(journal));
  }
  PumpMessages();
  EXPECT_EQ(*journal, (std::vector<std::string>{"success 1", "success 2", "success 3",
                                                "success 4", "success 5"}));

  // Calls from the UI reach the host in the order they were made.
  for (const char* method : {"hello", "ping", "fail"}) UiInvokes(method);
  PumpMessages();
  EXPECT_EQ(hostCalls_, (std::vector<std::string>{"hello", "ping", "fail"}));
}

TEST_F(EngineTest, ChannelsWithoutHandlerAnswerNotImplemented) {
  Start();
  // Host -> UI on a channel the UI does not serve.
  MethodChannel nobody(controller_->engine()->messenger(), "nobody",
                       &StandardMethodCodec::GetInstance());
  auto journal = std::make_shared<std::vector<std::string>>();
  // A call with no arguments on a channel that no one serves still has to get an answer.
  nobody.InvokeMethod("anything", nullptr, std::make_unique<RecordingResult>(journal));
  PumpMessages();
  EXPECT_EQ(*journal, std::vector<std::string>{"notImplemented"});

  // UI -> host on a channel the host does not serve, and on one whose
  // handler was cleared.
  UiInvokes("anything", -1, "test/none");
  // After the handler is cleared, "hello" no longer reaches the lambda, which is why hostCalls_
  // stays empty.
  hostChannel_->SetMethodCallHandler(nullptr);
  UiInvokes("hello");
  PumpMessages();
  EXPECT_TRUE(hostCalls_.empty());
  EXPECT_EQ(UiLog(), "success [anything: notImplemented|hello: notImplemented]");

  // The UI removes its handler: the host's calls are not implemented.
  CallUi("removeHandler");
  EXPECT_EQ(CallUi("echo", 1), std::vector<std::string>{"notImplemented"});
}

TEST_F(EngineTest, UndecodableMessageGetsEmptyReplyAndALine) {
  Start();
  testing::internal::CaptureStderr();
  // These raw bytes are not a valid method call, so the host writes exactly one stderr line, never
  // runs its handler and replies with zero bytes.
  CallUi("sendRaw", std::vector<uint8_t>{7, 9, 'x'});
  PumpMessages();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Unable to construct method call from message on channel test/host\n");
  EXPECT_TRUE(hostCalls_.empty());
  EXPECT_EQ(UiLog(), "success [raw reply 0 bytes]");
}

TEST_F(EngineTest, ResultIsAnsweredOnlyOnce) {
  Start();
  UiInvokes("slow");
  ASSERT_NE(stashed_, nullptr);
  // Only this first answer reaches the library, and the Error and NotImplemented calls after it
  // are dropped.
  stashed_->Success(EncodableValue("first"));
  stashed_->Error("late", "");
  stashed_->NotImplemented();
  PumpMessages();
  EXPECT_EQ(UiLog(), "success [slow: success first]");
}

TEST_F(EngineTest, TimeOutFiresAfterExactlyThirtySecondsAndLateReplyIsIgnored) {
  Start();
  UiInvokes("slow", 30'000'000);
  ASSERT_NE(stashed_, nullptr);
  // One microsecond short of the time-out, so nothing may fire and the log stays empty.
  platform::Machine::AdvanceClock(29'999'999);
  PumpMessages();
  EXPECT_EQ(UiLog(), "success []");
  // The last microsecond brings the clock to exactly 30,000,000, and the time-out fires then.
  platform::Machine::AdvanceClock(1);
  PumpMessages();
  EXPECT_EQ(UiLog(), "success [slow: timedOut]");

  // The answer arrives after the time-out and is ignored, so the log does not change.
  stashed_->Success(EncodableValue("too late"));
  PumpMessages();
  EXPECT_EQ(UiLog(), "success [slow: timedOut]");
  // "now" reads the Machine clock: 29,999,999 + 1 = 30,000,000.
  EXPECT_EQ(CallUi("now"), std::vector<std::string>{"success 30000000"});
}

TEST_F(EngineTest, ReplyBeforeTheTimeOutCancelsIt) {
  Start();
  UiInvokes("slow", 30'000'000);
  ASSERT_NE(stashed_, nullptr);
  // Success with no value reaches the library as null.
  stashed_->Success();
  PumpMessages();
  // Advancing well past the time-out adds no timedOut entry, and the time-out's timer is gone.
  platform::Machine::AdvanceClock(60'000'000);
  PumpMessages();
  EXPECT_EQ(UiLog(), "success [slow: success null]");
  EXPECT_EQ(platform::PendingTimerCount(), 0u);
}

TEST_F(EngineTest, LateResponseAfterShutdownIsDropped) {
  Start();
  UiInvokes("slow", 30'000'000);
  ASSERT_NE(stashed_, nullptr);
  // The handle is kept so the test can check after shutdown that the view window was destroyed.
  HWND view = controller_->view()->GetNativeWindow();
  ASSERT_TRUE(IsWindow(view));
  // Same teardown order as TearDown: the channels go before the controller that owns the engine.
  uiChannel_.reset();
  hostChannel_.reset();
  controller_.reset();
  PumpMessages();

  EXPECT_FALSE(IsWindow(view));
  EXPECT_FALSE(control::IsEngineRunning());
  EXPECT_EQ(platform::Machine::LiveWindowCount(), 0u);
  stashed_->Success(EncodableValue("after shutdown"));  // must not reach the freed engine
  platform::Machine::AdvanceClock(60'000'000);
  // Neither the late answer nor the expired time-out may leave any work for the message loop.
  EXPECT_EQ(PumpMessages(), 0u);
  EXPECT_EQ(platform::PendingTimerCount(), 0u);
}

TEST_F(EngineTest, MessengerReferenceOutlivesTheEngine) {
  // Through the C API, as the host channel code holds it.
  auto properties = ToolkitDesktopEngineProperties{u"data\\toolkit_assets", u"data\\icudtl.dat",
                                                   u"data\\app.so", nullptr, 0, nullptr};
  ToolkitDesktopEngineRef engine = ToolkitDesktopEngineCreate(&properties);
  ASSERT_NE(engine, nullptr);
  // The extra reference keeps the messenger object alive after the engine is destroyed.
  ToolkitDesktopMessengerRef messenger =
      ToolkitDesktopMessengerAddRef(ToolkitDesktopEngineGetMessenger(engine));
  EXPECT_TRUE(ToolkitDesktopMessengerIsAvailable(messenger));
  // Destroy succeeds here because no view controller owns this engine, unlike the C API frame
  // test.
  EXPECT_TRUE(ToolkitDesktopEngineDestroy(engine));
  EXPECT_FALSE(ToolkitDesktopMessengerIsAvailable(messenger));
  // Sending a response through a messenger whose engine is gone is ignored, even under the lock.
  ToolkitDesktopMessengerLock(messenger);
  ToolkitDesktopMessengerSendResponse(messenger, nullptr, nullptr, 0);  // ignored
  ToolkitDesktopMessengerUnlock(messenger);
  // Sending fails once the engine is gone instead of reaching freed memory.
  EXPECT_FALSE(ToolkitDesktopMessengerSend(messenger, "test/ui", nullptr, 0));
  // Gives back the reference taken with AddRef.
  ToolkitDesktopMessengerRelease(messenger);
}

TEST_F(EngineTest, NextFrameCallbackFiresOnceAfterTheNextFrame) {
  Start();
  int calls = 0;
  controller_->engine()->SetNextFrameCallback([&calls] { ++calls; });
  // ForceRedraw only schedules a frame, so the callback cannot have run yet.
  controller_->ForceRedraw();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(control::IsFramePending());
  PumpMessages();
  EXPECT_EQ(calls, 1);
  // The start frame and the forced frame are merged, so one frame runs and fires the callback
  // once.
  EXPECT_EQ(control::FrameCount(), 1u);  // the start frame and the forced one are one frame

  // The callback is one-shot, so a second frame does not fire it again.
  controller_->ForceRedraw();
  PumpMessages();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(control::FrameCount(), 2u);

  // Registered after the first frame: the next forced frame fires it.
  controller_->engine()->SetNextFrameCallback([&calls] { ++calls; });
  // Pumping without a frame does not fire a callback that is waiting.
  PumpMessages();
  EXPECT_EQ(calls, 1);
  controller_->ForceRedraw();
  PumpMessages();
  EXPECT_EQ(calls, 2);
}

TEST_F(EngineTest, NextFrameCallbackThroughTheCApiFiresOnce) {
  auto properties = ToolkitDesktopEngineProperties{u"data\\toolkit_assets", u"data\\icudtl.dat",
                                                   u"data\\app.so", nullptr, 0, nullptr};
  ToolkitDesktopEngineRef engine = ToolkitDesktopEngineCreate(&properties);
  ASSERT_NE(engine, nullptr);
  // The controller takes ownership of the engine, which is why destroying the engine directly
  // fails below.
  ToolkitDesktopViewControllerRef controller = ToolkitDesktopViewControllerCreate(640, 480, engine);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(ToolkitDesktopViewControllerGetEngine(controller), engine);
  EXPECT_FALSE(ToolkitDesktopEngineDestroy(engine)) << "owned by the controller";
  int calls = 0;
  ToolkitDesktopEngineSetNextFrameCallback(
      engine, [](void* counter) { ++*static_cast<int*>(counter); }, &calls);
  // The start frame alone fires the callback, with no forced redraw.
  PumpMessages();
  EXPECT_EQ(calls, 1);
  for (int i = 0; i < 3; ++i) {
    ToolkitDesktopViewControllerForceRedraw(controller);
    PumpMessages();
  }
  EXPECT_EQ(calls, 1);
  // One start frame plus three forced frames makes four frames, yet the callback ran only once.
  EXPECT_EQ(control::FrameCount(), 4u);
  // Also destroys the engine, which the controller owns.
  ToolkitDesktopViewControllerDestroy(controller);
}

// What reaches the screen, and what else the program did meanwhile.
class PaintTimeline : public platform::DisplayBackend {
 public:
  std::vector<std::string> events;
  // Each present is recorded, so its position shows what else happened before and after it.
  void WindowPainted(HWND, const platform::PresentedPixels&) override {
    events.push_back("painted");
  }
};

TEST_F(EngineTest, AFrameIsOnTheScreenBeforeTheWorkItsCallbackQueued) {
  // As the host does: the first frame's callback shows the window holding the
  // view, then goes on to work of its own. The frame is presented first.
  auto timeline = std::make_shared<PaintTimeline>();
  // The backend is installed before Start so the first present is recorded.
  platform::SetDisplayBackend(timeline);
  Start();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"FrameHost";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND top = CreateWindowExW(0, u"FrameHost", u"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                             nullptr, nullptr, nullptr);
  HWND view = controller_->view()->GetNativeWindow();
  // The view is put under a top-level window, as the host does.
  SetParent(view, top);
  // The callback shows the top-level window and posts host work. The frame's paint has to come
  // before that work.
  controller_->engine()->SetNextFrameCallback([&] {
    ShowWindow(top, SW_SHOWNORMAL);
    platform::PostTask([&] { timeline->events.push_back("host work"); });
  });
  controller_->ForceRedraw();
  PumpMessages();
  // The timeline is detached before the checks and before the windows go away.
  platform::SetDisplayBackend(nullptr);
  ASSERT_GE(timeline->events.size(), 2u);
  EXPECT_EQ(timeline->events[0], "painted");
  EXPECT_EQ(timeline->events[1], "host work");
  DestroyWindow(top);
}

TEST_F(EngineTest, FramesFollowTheViewSizeAndDpi) {
  // At 144 dpi the device pixel ratio is 144 / 96 = 1.5, and frames keep the window's physical
  // size of 1200x900.
  platform::MonitorConfig monitor;
  monitor.monitor = RECT{0, 0, 2880, 1620};
  monitor.work = RECT{0, 0, 2880, 1560};
  monitor.dpi = 144;
  platform::Machine::SetMonitors({monitor});
  Start({}, 1200, 900);
  HWND view = controller_->view()->GetNativeWindow();
  // The view stays hidden until its host shows it.
  EXPECT_FALSE(IsWindowVisible(view)) << "shown before the host adopts it";
  PumpMessages();
  auto frame = control::LastFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->physicalWidth, 1200);
  EXPECT_EQ(frame->physicalHeight, 900);
  EXPECT_EQ(frame->devicePixelRatio, 1.5);

  // A resize asks for a new frame at the new physical size. That is the second frame, and the
  // library writes it as a node described by its size and ratio.
  MoveWindow(view, 0, 0, 1500, 600, TRUE);
  EXPECT_TRUE(control::IsFramePending());
  PumpMessages();
  EXPECT_EQ(control::FrameCount(), 2u);
  EXPECT_EQ(control::LastFrame()->physicalWidth, 1500);
  EXPECT_EQ(control::LastFrame()->physicalHeight, 600);
  ASSERT_TRUE(control::FindNode("frame 1500x600 @1.500000").has_value());
}

TEST_F(EngineTest, TapOnANodeArrivesInLogicalPixels) {
  platform::MonitorConfig monitor;
  monitor.monitor = RECT{0, 0, 2880, 1620};
  monitor.work = RECT{0, 0, 2880, 1560};
  monitor.dpi = 144;
  platform::Machine::SetMonitors({monitor});
  Start();
  PumpMessages();
  // Tap returns false when no node has that label, and true when it tapped one.
  EXPECT_FALSE(control::Tap("No such button"));
  ASSERT_TRUE(control::Tap("Ping"));
  PumpMessages();
  EXPECT_EQ(hostCalls_, std::vector<std::string>{"ping"});
  // The library reports tap positions in logical pixels, which are the physical ones divided by
  // 1.5 on this monitor.
  EXPECT_TRUE(control::FindNode("tap 60,30").has_value());
  EXPECT_TRUE(control::FindNode("ping: success pong").has_value());
}

TEST_F(EngineTest, MouseMessagesOfTheViewArriveAsPointerEventsInLogicalPixels) {
  platform::MonitorConfig monitor;
  monitor.monitor = RECT{0, 0, 2880, 1620};
  monitor.work = RECT{0, 0, 2880, 1560};
  monitor.dpi = 144;
  platform::Machine::SetMonitors({monitor});
  Start();
  PumpMessages();
  HWND view = control::ViewWindow();
  ASSERT_NE(view, nullptr);
  // 90,45 physical / 1.5 = 60,30 logical, and 300,150 becomes 200,100.
  PostMessageW(view, WM_MOUSEMOVE, 0, MAKELPARAM(90, 45));
  // The leave message carries no position, yet it is reported at the last known point, 60,30.
  PostMessageW(view, WM_MOUSELEAVE, 0, 0);
  PostMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 150));
  PostMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(300, 150));
  PumpMessages();
  // The leave comes where the pointer was last; the release still taps.
  EXPECT_EQ(UiLog(),
            "success [pointer move 60,30|pointer leave 60,30|pointer down 200,100|tap 200,100]");
}

TEST_F(EngineTest, FontReloadReachesTheLibraryAndRedraws) {
  Start();
  PumpMessages();
  // The library is told the fonts changed and a second frame is drawn after the start frame.
  controller_->engine()->ReloadSystemFonts();
  EXPECT_EQ(UiLog(), "success [fonts changed]");
  EXPECT_EQ(control::FrameCount(), 2u);
}

TEST_F(EngineTest, TopLevelMessagesAreNotClaimed) {
  Start();
  for (UINT message : {WM_SIZE, WM_FONTCHANGE, WM_DPICHANGED, WM_CLOSE, WM_APP + 0x427}) {
    // None of these messages is claimed, not even the DPI and font changes, so the host's own
    // handling of them goes ahead.
    EXPECT_FALSE(controller_->HandleTopLevelWindowProc(nullptr, message, 0, 0).has_value());
  }
}

TEST_F(EngineTest, LibrarySeesTheMachineLocalesAndItsAssetFolder) {
  // The library must get the languages in this order.
  platform::desktop::SetUserLanguages({"fr-CA", "en-US"});
  Start();
  EXPECT_EQ(CallUi("locales"), std::vector<std::string>{"success [fr-CA|en-US]"});
  // Asset keys resolve under the project's toolkit_assets folder.
  EXPECT_EQ(CallUi("asset", "assets/logos/x.png"),
            std::vector<std::string>{"success " +
                                     (root_ / "data/toolkit_assets/assets/logos/x.png").string()});
}

// This test has no fixture, so it resets the Machine itself before setting up two monitors.
TEST(ToolkitDpiTest, MonitorDpiComesFromTheMachine) {
  platform::Machine::Reset();
  platform::MonitorConfig first{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96};
  platform::MonitorConfig second{RECT{1920, 0, 4800, 1620}, RECT{1920, 0, 4800, 1580}, 144};
  platform::Machine::SetMonitors({first, second});
  EXPECT_EQ(ToolkitDesktopGetDpiForMonitor(platform::Machine::MonitorHandle(0)), 96u);
  EXPECT_EQ(ToolkitDesktopGetDpiForMonitor(platform::Machine::MonitorHandle(1)), 144u);
  // A null monitor gives the default 96 dpi.
  EXPECT_EQ(ToolkitDesktopGetDpiForMonitor(nullptr), 96u);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

// Output that failed while no console was attached leaves the C++ streams in
// a failed state; after the host opens a console they must write again.
TEST(ToolkitOutputTest, ResyncMakesFailedStreamsWriteAgain) {
  std::cerr.setstate(std::ios::badbit);
  std::cout.setstate(std::ios::failbit);
  // Both streams must be good again, whichever failure bit was set on each.
  ToolkitDesktopResyncOutputStreams();
  EXPECT_TRUE(std::cerr.good());
  EXPECT_TRUE(std::cout.good());
}

}  // namespace
}  // namespace toolkit
