// The COM objects both runtimes share (platform/webview2/core): handler lists
// and their tokens, deferrals and the arguments that hand them out (a
// permission request, a download), and the download operation's end. Each
// runtime's own suite checks only what it does with them.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/webview2/core/deferral.h"
#include "platform/webview2/core/download_operation.h"
#include "platform/webview2/core/download_starting_args.h"
#include "platform/webview2/core/handler_list.h"
#include "platform/webview2/core/permission_args.h"

namespace {

namespace wv = platform::webview2;

// The window thread's queue, run by the test.
std::deque<std::function<void()>>& Queue() {
  // A single queue for the whole test program, kept in a function-local static so every object
  // built with PostToQueue shares it. The fixtures clear it before each case so that work left
  // over from an earlier case never runs in a later one.
  static std::deque<std::function<void()>> queue;
  return queue;
}
// Given to the objects under test as their way of posting to the window thread. Nothing posted
// runs until the test calls RunQueue, which is how the cases tell work done inside a call from
// work done later.
void PostToQueue(std::function<void()> task) { Queue().push_back(std::move(task)); }
// Drains in the order posted, including tasks that running tasks add. Each task is moved out and
// popped before it runs, so a task that posts more cannot disturb the one running.
void RunQueue() {
  while (!Queue().empty()) {
    auto task = std::move(Queue().front());
    Queue().pop_front();
    task();
  }
}

using HistoryHandler = ICoreWebView2HistoryChangedEventHandler;

// The handler appends `name` to `lines` each time it is invoked, so the vector's order is the
// order the list called its handlers; `lines` must outlive the handler.
ComPtr<HistoryHandler> Recording(std::vector<std::string>* lines, std::string name) {
  return Callback<HistoryHandler>([lines, name](ICoreWebView2*, IUnknown*) {
    lines->push_back(name);
    return S_OK;
  });
}

// Iterates over a snapshot rather than the live list, so a handler that removes itself while
// raised does not disturb the loop. Both arguments are null because the recording handlers ignore
// them.
void Raise(const wv::HandlerList<HistoryHandler>& list) {
  for (const auto& handler : list.Snapshot()) handler->Invoke(nullptr, nullptr);
}

TEST(HandlerListTest, RefusesNullsAndRemovesOnlyByItsToken) {
  wv::HandlerList<HistoryHandler> list;
  std::vector<std::string> lines;
  EventRegistrationToken first{}, second{};
  // The null handler is refused with E_INVALIDARG and the null token pointer with E_POINTER.
  // Neither failed Add registers anything: the raise below hears only "a" and "b", never "x".
  EXPECT_EQ(list.Add(nullptr, &first), E_INVALIDARG);
  EXPECT_EQ(list.Add(Recording(&lines, "x").Get(), nullptr), E_POINTER);
  ASSERT_EQ(list.Add(Recording(&lines, "a").Get(), &first), S_OK);
  ASSERT_EQ(list.Add(Recording(&lines, "b").Get(), &second), S_OK);
  EXPECT_NE(first.value, second.value);
  // An unknown token, or one removed already, is no error and removes nothing.
  EXPECT_EQ(list.Remove(EventRegistrationToken{second.value + 1000}), S_OK);
  Raise(list);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));

  lines.clear();
  // Removing the same token twice is allowed: the second call still returns S_OK and leaves "b"
  // registered.
  EXPECT_EQ(list.Remove(first), S_OK);
  EXPECT_EQ(list.Remove(first), S_OK);
  Raise(list);
  EXPECT_EQ(lines, (std::vector<std::string>{"b"}));
}

// Tokens stay unique across lists of one handler type, so a token kept from
// a closed object cannot remove a handler of a newer one.
TEST(HandlerListTest, TokensAreUniqueAcrossLists) {
  wv::HandlerList<HistoryHandler> older, newer;
  std::vector<std::string> lines;
  EventRegistrationToken old{}, fresh{};
  older.Add(Recording(&lines, "old").Get(), &old);
  newer.Add(Recording(&lines, "new").Get(), &fresh);
  EXPECT_NE(old.value, fresh.value);
  // This leaves "new" in place only because the two tokens differ, which the check just above
  // makes sure of first.
  newer.Remove(old);
  Raise(newer);
  EXPECT_EQ(lines, (std::vector<std::string>{"new"}));
}

TEST(HandlerListTest, AHandlerMayRemoveItselfWhileRaised) {
  wv::HandlerList<HistoryHandler> list;
  std::vector<std::string> lines;
  EventRegistrationToken self{}, other{};
  // The handler removes itself through `self`, which Add has filled in before the first raise. The
  // expected lines show it ran once, while "always" ran on both raises and kept its order after
  // it.
  list.Add(Callback<HistoryHandler>([&](ICoreWebView2*, IUnknown*) {
             lines.push_back("once");
             list.Remove(self);
             return S_OK;
           }).Get(),
           &self);
  list.Add(Recording(&lines, "always").Get(), &other);
  Raise(list);
  Raise(list);
  EXPECT_EQ(lines, (std::vector<std::string>{"once", "always", "always"}));
}

// Records what the runtime would journal.
class RecordingObserver : public wv::DeferralObserver {
 public:
  // Set to make Taking say no, standing for a runtime that can no longer hold the event open.
  bool refuse = false;
  std::vector<std::string> lines;

  // Hands out deferral numbers 0, 1, 2 and so on in the order taken, and logs each. Returning
  // false makes GetDeferral fail with kInvalidState.
  bool Taking(size_t* deferral) override {
    if (refuse) return false;
    *deferral = taken_++;
    lines.push_back("taken " + std::to_string(*deferral));
    return true;
  }
  // Logged on every Complete call, including a repeated one that fails, which is why "complete 0"
  // appears twice in the expected log.
  void CompleteCalled(size_t deferral) override {
    lines.push_back("complete " + std::to_string(deferral));
  }
  void Released(size_t deferral) override {
    lines.push_back("released " + std::to_string(deferral));
  }
  void Finished() override { lines.push_back("finished"); }

 private:
  size_t taken_ = 0;
};

// Permission arguments whose Finish records the state the handlers left.
class TestPermissionArgs : public wv::PermissionArgs {
 public:
  // The queue, a fixed uri and the camera kind go to the base class, and
  // PermissionArgsReadBackAndRefuseAnUnknownState reads the last two back. `finishes` and `acted`
  // point into the fixture, which outlives the args.
  TestPermissionArgs(std::shared_ptr<wv::DeferralObserver> observer, int* finishes,
                     COREWEBVIEW2_PERMISSION_STATE* acted)
      : PermissionArgs(PostToQueue, u"https://app.example/", COREWEBVIEW2_PERMISSION_KIND_CAMERA,
                       std::move(observer)),
        finishes_(finishes),
        acted_(acted) {}

 protected:
  // Counts its calls so a case can see the outcome was acted on once. It also stores state() as it
  // stands at that moment, which can differ from the state first set.
  void Finish() override {
    ++*finishes_;
    *acted_ = state();
  }

 private:
  int* finishes_;
  COREWEBVIEW2_PERMISSION_STATE* acted_;
};

class DeferrableArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { Queue().clear(); }

  // The observer defaults to null for cases that need no log of deferrals.
  ComPtr<TestPermissionArgs> MakeArgs(std::shared_ptr<wv::DeferralObserver> observer = nullptr) {
    return Make<TestPermissionArgs>(std::move(observer), &finishes_, &acted_);
  }

  int finishes_ = 0;
  COREWEBVIEW2_PERMISSION_STATE acted_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

TEST_F(DeferrableArgsTest, WithoutADeferralTheOutcomeIsActedOnAsHandlersReturn) {
  auto args = MakeArgs();
  args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  // With no deferral taken, Finish runs synchronously inside HandlersReturned; the queue is never
  // run in this case.
  args->HandlersReturned();
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(acted_, COREWEBVIEW2_PERMISSION_STATE_DENY);
  // Too late for a deferral now.
  ComPtr<ICoreWebView2Deferral> deferral;
  // Once the outcome is acted on, GetDeferral is refused and leaves the out pointer null.
  EXPECT_EQ(args->GetDeferral(&deferral), wv::kInvalidState);
  EXPECT_EQ(deferral, nullptr);
}

TEST_F(DeferrableArgsTest, TheOutcomeWaitsForEveryDeferralAndResumesFromTheQueue) {
  auto observer = std::make_shared<RecordingObserver>();
  auto args = MakeArgs(observer);
  EXPECT_EQ(args->GetDeferral(nullptr), E_POINTER);
  ComPtr<ICoreWebView2Deferral> first, second;
  ASSERT_EQ(args->GetDeferral(&first), S_OK);
  ASSERT_EQ(args->GetDeferral(&second), S_OK);
  // Two deferrals are open, so returning from the handlers finishes nothing yet.
  args->HandlersReturned();
  EXPECT_EQ(finishes_, 0);

  // The state may still change while the event is held open.
  args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(first->Complete(), S_OK);
  EXPECT_EQ(first->Complete(), wv::kInvalidState) << "completed twice";
  // Running the queue after the first Complete still finishes nothing, because deferral 1 holds
  // the event.
  RunQueue();
  EXPECT_EQ(finishes_, 0) << "one deferral still open";

  // The last Complete posts the finish to the queue instead of calling it inside Complete. The
  // ALLOW set after HandlersReturned is what gets acted on.
  EXPECT_EQ(second->Complete(), S_OK);
  EXPECT_EQ(finishes_, 0) << "acted on inside Complete";
  RunQueue();
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(acted_, COREWEBVIEW2_PERMISSION_STATE_ALLOW);

  // Dropping the deferral objects only now shows that "released" comes after "finished", for 0 and
  // then 1.
  first.Reset();
  second.Reset();
  EXPECT_EQ(observer->lines,
            (std::vector<std::string>{"taken 0", "taken 1", "complete 0", "complete 0",
                                      "complete 1", "finished", "released 0", "released 1"}));
}

TEST_F(DeferrableArgsTest, ADeferralLetGoWithoutCompletionLeavesTheEventOpen) {
  auto observer = std::make_shared<RecordingObserver>();
  auto args = MakeArgs(observer);
  ComPtr<ICoreWebView2Deferral> deferral;
  ASSERT_EQ(args->GetDeferral(&deferral), S_OK);
  args->HandlersReturned();
  // Letting go of the last reference without calling Complete counts as a release, not a
  // completion. The event stays open for good, and Finish never runs, even from the queue.
  deferral.Reset();
  RunQueue();
  EXPECT_EQ(finishes_, 0);
  EXPECT_EQ(observer->lines, (std::vector<std::string>{"taken 0", "released 0"}));
}

TEST_F(DeferrableArgsTest, AnObserverMayRefuseADeferral) {
  auto observer = std::make_shared<RecordingObserver>();
  observer->refuse = true;  // the runtime behind the event is gone
  auto args = MakeArgs(observer);
  ComPtr<ICoreWebView2Deferral> deferral;
  EXPECT_EQ(args->GetDeferral(&deferral), wv::kInvalidState);
  EXPECT_EQ(deferral, nullptr);
  // With the deferral refused nothing holds the event, so HandlersReturned finishes it at once.
  args->HandlersReturned();
  EXPECT_EQ(finishes_, 1);
}

TEST_F(DeferrableArgsTest, PermissionArgsReadBackAndRefuseAnUnknownState) {
  auto args = MakeArgs();
  LPWSTR uri = nullptr;
  ASSERT_EQ(args->get_Uri(&uri), S_OK);
  EXPECT_EQ(std::u16string(uri), u"https://app.example/");
  // get_Uri hands out a copy that the caller frees with CoTaskMemFree.
  CoTaskMemFree(uri);
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  EXPECT_EQ(args->get_PermissionKind(&kind), S_OK);
  EXPECT_EQ(kind, COREWEBVIEW2_PERMISSION_KIND_CAMERA);
  EXPECT_EQ(args->get_Uri(nullptr), E_POINTER);
  EXPECT_EQ(args->get_PermissionKind(nullptr), E_POINTER);
  EXPECT_EQ(args->get_State(nullptr), E_POINTER);
  EXPECT_EQ(args->get_IsUserInitiated(nullptr), E_POINTER);

  // A value that is no permission state is refused. The stored state stays DEFAULT, so the read
  // below overwrites the ALLOW preset in `state`.
  EXPECT_EQ(args->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(7)), E_INVALIDARG);
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_ALLOW;
  args->get_State(&state);
  EXPECT_EQ(state, COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
}

// Download arguments whose Finish records what the runtime would act on.
class TestDownloadArgs : public wv::DownloadStartingArgs {
 public:
  // There is no download operation here (null), and the suggested path is the one the case reads
  // back before any change.
  TestDownloadArgs() : DownloadStartingArgs(PostToQueue, nullptr, u"C:\\Downloads\\a.zip") {}
  std::vector<std::u16string> pathsShown;
  bool actedOnCancel = false;

 protected:
  // Records each accepted path change, so the refused puts of null and empty leave no entry.
  void ResultFilePathChanged() override { pathsShown.push_back(resultFilePath()); }
  void Finish() override { actedOnCancel = cancelled(); }
};

// Reads the path through the COM getter and frees the copy. A null result becomes an empty string,
// so comparisons never dereference null.
std::u16string ResultPath(wv::DownloadStartingArgs* args) {
  LPWSTR path = nullptr;
  EXPECT_EQ(args->get_ResultFilePath(&path), S_OK);
  std::u16string text = path ? path : u"";
  CoTaskMemFree(path);
  return text;
}

TEST_F(DeferrableArgsTest, DownloadAnswersChangeUntilTheRuntimeActsAndThenAreFixed) {
  auto args = Make<TestDownloadArgs>();
  EXPECT_EQ(ResultPath(args.Get()), u"C:\\Downloads\\a.zip");
  EXPECT_EQ(args->put_ResultFilePath(nullptr), E_INVALIDARG);
  EXPECT_EQ(args->put_ResultFilePath(u""), E_INVALIDARG);
  EXPECT_EQ(args->put_ResultFilePath(u"D:\\b.zip"), S_OK);
  EXPECT_EQ(args->pathsShown, (std::vector<std::u16string>{u"D:\\b.zip"}));
  EXPECT_EQ(args->put_Cancel(TRUE), S_OK);
  EXPECT_EQ(args->get_Cancel(nullptr), E_POINTER);
  EXPECT_EQ(args->get_Handled(nullptr), E_POINTER);
  EXPECT_EQ(args->get_DownloadOperation(nullptr), E_POINTER);

  // HandlersReturned runs Finish at once, which sees the cancel set to TRUE. From then on every
  // setter returns kInvalidState, and the getters keep the last accepted answers: path D:\b.zip,
  // cancel TRUE, and handled FALSE since it was never set.
  args->HandlersReturned();
  EXPECT_TRUE(args->actedOnCancel);
  // Too late: the runtime has acted on the answers.
  EXPECT_EQ(args->put_Cancel(FALSE), wv::kInvalidState);
  EXPECT_EQ(args->put_Handled(TRUE), wv::kInvalidState);
  EXPECT_EQ(args->put_ResultFilePath(u"E:\\c.zip"), wv::kInvalidState);
  EXPECT_EQ(ResultPath(args.Get()), u"D:\\b.zip");
  BOOL cancel = FALSE, handled = TRUE;
  args->get_Cancel(&cancel);
  args->get_Handled(&handled);
  EXPECT_TRUE(cancel);
  EXPECT_FALSE(handled);
}

// An operation the test ends as an engine would.
class TestOperation : public wv::DownloadOperation {
 public:
  // Built on the shared queue, so its StateChanged event reaches the host only when the test runs
  // the queue.
  TestOperation() : DownloadOperation(PostToQueue) {}
  using DownloadOperation::End;
  int ended = 0;

  // The remaining getters answer empty or E_NOTIMPL, since only the end state and its event are
  // under test.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return wv::CopyOut(u"", uri); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* type) override { return wv::CopyOut(u"", type); }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return wv::CopyOut(u"", path);
  }
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }

 protected:
  // Counts calls of the operation's own end hook, which the case expects exactly once for two End
  // calls.
  void Ended() override { ++ended; }
};

TEST(DownloadOperationTest, EndsOnceAndTellsTheHostFromTheQueue) {
  Queue().clear();
  auto operation = Make<TestOperation>();
  EXPECT_EQ(operation->get_State(nullptr), E_POINTER);
  EXPECT_EQ(operation->get_InterruptReason(nullptr), E_POINTER);
  int heard = 0;
  EventRegistrationToken token{};
  ASSERT_EQ(operation->add_StateChanged(
                Callback<ICoreWebView2StateChangedEventHandler>(
                    [&](ICoreWebView2DownloadOperation*, IUnknown*) {
                      ++heard;
                      return S_OK;
                    }).Get(),
                &token),
            S_OK);

  // The first End fixes the state and reason: INTERRUPTED with FILE_NO_SPACE. The second End, a
  // completion, is ignored, so both the getters and the single StateChanged reflect the first.
  operation->End(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                 COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE);
  // A later end (a "finished" after "failed") changes nothing.
  operation->End(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
                 COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
  // Nothing is heard until RunQueue, which proves the event is posted rather than raised inside
  // End.
  EXPECT_EQ(heard, 0) << "raised inside the engine's call";
  RunQueue();
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(operation->ended, 1);
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  operation->get_State(&state);
  operation->get_InterruptReason(&reason);
  EXPECT_EQ(state, COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
  EXPECT_EQ(reason, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE);
}

}  // namespace
