// A fake engine for widget tests: a manual clock, a task queue that runs only
// when the test says so, and a fake executable on the other end of the
// channels that records what the UI sends and answers as it is told.
//
// Like the real engine, it never delivers anything inside the call that
// caused it: replies and calls from the executable are queued as tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/standard_codec.h"
#include "platform/toolkit/ui_library_abi.h"

namespace toolkit::testing {

// How the fake executable answers a method call from the UI.
struct Answer {
  enum class Kind { kSuccess, kError, kNotImplemented, kNever };
  Kind kind = Kind::kSuccess;
  EncodableValue value;  // kSuccess
  std::string code;      // kError
  std::string message;   // kError

  static Answer Success(EncodableValue value = {}) {
    Answer a;
    a.value = std::move(value);
    return a;
  }
  static Answer Error(std::string code, std::string message = "") {
    Answer a;
    a.kind = Kind::kError;
    a.code = std::move(code);
    a.message = std::move(message);
    return a;
  }
  static Answer NotImplemented() {
    Answer a;
    a.kind = Kind::kNotImplemented;
    return a;
  }
  // Keeps the call waiting; the test may still answer it with Respond.
  static Answer Never() {
    Answer a;
    a.kind = Kind::kNever;
    return a;
  }
};

// A message the UI sent to the executable.
struct RecordedCall {
  std::string channel;
  bool isMethodCall = false;  // false when the bytes did not decode as a call
  std::string method;
  EncodableValue arguments;
  int64_t sentAtMicroseconds = 0;
  int framesDrawnBefore = 0;  // frames the UI had drawn when it sent this
  bool wantsReply = false;
  bool answered = false;
};

// What the UI answered to a call from the fake executable.
struct UiReply {
  bool arrived = false;
  bool notImplemented = false;  // an empty reply
  std::optional<MethodReply> envelope;
};

class FakeEngineHost final : public EngineHost {
 public:
  FakeEngineHost();
  ~FakeEngineHost() override;

  // --- Set-up -----------------------------------------------------------------
  void SetPreferredLocales(std::vector<std::string> locales) { locales_ = std::move(locales); }
  // The folder that AssetPath resolves against.
  void SetAssetFolder(std::string folder) { assetFolder_ = std::move(folder); }
  // The answer to calls of `method`; methods without one get the default.
  void SetAnswer(const std::string& method, Answer answer) { answers_[method] = std::move(answer); }
  void SetDefaultAnswer(Answer answer) { defaultAnswer_ = std::move(answer); }
  // Where framesDrawnBefore comes from.
  void SetFrameCounter(std::function<int()> counter) { frameCounter_ = std::move(counter); }

  // --- The fake executable ----------------------------------------------------
  const std::vector<RecordedCall>& calls() const { return calls_; }
  // Method names sent on `channel`, in order.
  std::vector<std::string> MethodsSent(const std::string& channel) const;
  // Answers a call that is still waiting (queued like any reply). False when
  // it was already answered or wanted no reply.
  bool Respond(size_t callIndex, const Answer& answer);
  bool HasHandler(const std::string& channel) const;
  // Queues a method call to the UI; returns where its reply will be recorded.
  size_t SendMethodCall(const std::string& channel, const std::string& method,
                        EncodableValue arguments);
  size_t SendRawMessage(const std::string& channel, std::vector<uint8_t> bytes);
  const UiReply& ReplyTo(size_t sendIndex) const { return uiReplies_.at(sendIndex); }

  // --- Clock and tasks ----------------------------------------------------------
  // Runs every task that is due now, including those they queue. Returns how
  // many ran.
  int RunDueTasks();
  // Moves the clock forward, running each task when its time comes, in order.
  void Advance(int64_t microseconds);
  size_t PendingTaskCount() const { return tasks_.size(); }
  // When the earliest task falls due; none when no task waits.
  std::optional<int64_t> NextTaskDue() const;
  bool frameRequested() const { return frameRequested_; }
  void ClearFrameRequest() { frameRequested_ = false; }
  int frameRequests() const { return frameRequests_; }

  // EngineHost
  void SendPlatformMessage(const std::string& channel, const uint8_t* data, size_t size,
                           BinaryReply reply) override;
  void SetMessageHandler(const std::string& channel, MessageHandler handler) override;
  void ScheduleFrame() override;
  uint64_t PostTask(int64_t delayMicroseconds, std::function<void()> task) override;
  void CancelTask(uint64_t id) override;
  int64_t NowMicroseconds() override { return now_; }
  std::vector<std::string> PreferredLocales() override { return locales_; }
  std::string AssetPath(const std::string& relativePath) override;
  // Measures with the engine's own text measurement (pango, Roboto).
  TextMetrics MeasureText(std::string_view utf8, const TextRunStyle& style) override;
  // Keeps the list for the test to decode.
  void SubmitDisplayList(const uint8_t* data, size_t size) override;

  // The last display list the UI submitted, and how many it submitted.
  const std::vector<uint8_t>& lastDisplayList() const { return lastDisplayList_; }
  int displayListsSubmitted() const { return displayListsSubmitted_; }

 private:
  struct Task {
    int64_t due;
    uint64_t id;  // also the order among tasks due at the same time
    std::function<void()> run;
  };
  void Deliver(size_t callIndex, const Answer& answer);
  std::optional<Task> TakeNextDue(int64_t until);

  int64_t now_ = 0;
  uint64_t nextTaskId_ = 1;
  std::vector<Task> tasks_;
  bool frameRequested_ = false;
  int frameRequests_ = 0;
  std::vector<std::string> locales_;
  std::string assetFolder_;
  std::map<std::string, Answer> answers_;
  Answer defaultAnswer_;
  std::function<int()> frameCounter_;
  std::vector<RecordedCall> calls_;
  std::vector<BinaryReply> pendingReplies_;  // by call index
  std::map<std::string, MessageHandler> handlers_;
  std::vector<UiReply> uiReplies_;
  std::vector<uint8_t> lastDisplayList_;
  int displayListsSubmitted_ = 0;
};

}  // namespace toolkit::testing
