/*
 * Plays the engine for widget tests. Outgoing platform messages are recorded as RecordedCall
 * entries, each with a matching slot in pendingReplies_. They are answered either at once from the
 * answer table or later through Respond, and both paths go through Deliver. Messages towards the
 * UI go through SendRawMessage, which queues the handler call as a task and records the reply in
 * uiReplies_ at the index it returned. Every delivery, in both directions, is posted onto one
 * manual queue ordered by due time and then id, and nothing on it runs until RunDueTasks or
 * Advance drains it.
 */
#include "platform/toolkit/framework/testing/fake_engine_host.h"

#include <algorithm>

#include "platform/toolkit/paint/text_measure.h"

namespace toolkit::testing {

FakeEngineHost::FakeEngineHost() = default;
FakeEngineHost::~FakeEngineHost() = default;

// Walks calls_ in send order and skips messages that did not decode as a method call, so the
// result can be shorter than the channel's share of calls().
std::vector<std::string> FakeEngineHost::MethodsSent(const std::string& channel) const {
  std::vector<std::string> methods;
  for (const RecordedCall& call : calls_) {
    if (call.channel == channel && call.isMethodCall) methods.push_back(call.method);
  }
  return methods;
}

void FakeEngineHost::SendPlatformMessage(const std::string& channel, const uint8_t* data,
                                         size_t size, BinaryReply reply) {
  RecordedCall call;
  call.channel = channel;
  call.sentAtMicroseconds = now_;
  // Without a counter set, every call records zero frames drawn.
  call.framesDrawnBefore = frameCounter_ ? frameCounter_() : 0;
  call.wantsReply = static_cast<bool>(reply);
  // Bytes that do not decode stay recorded, with isMethodCall false and an empty method name.
  if (auto decoded = StandardMethodCodec::GetInstance().DecodeMethodCall(data, size)) {
    call.isMethodCall = true;
    call.method = decoded->method_name();
    call.arguments = *decoded->arguments();
  }
  // The reply slot is pushed even when it is empty, so pendingReplies_ stays indexed by call
  // index.
  size_t index = calls_.size();
  calls_.push_back(std::move(call));
  pendingReplies_.push_back(std::move(reply));
  // Messages sent without a reply callback are recorded but never answered.
  if (!calls_[index].wantsReply) return;
  if (!calls_[index].isMethodCall) {
    // Undecodable messages that want a reply get an empty reply, queued like any other.
    Deliver(index, Answer::NotImplemented());
    return;
  }
  auto it = answers_.find(calls_[index].method);
  // A per-method answer wins over defaultAnswer_, and kNever leaves the reply parked in
  // pendingReplies_ for Respond.
  const Answer& answer = it != answers_.end() ? it->second : defaultAnswer_;
  if (answer.kind != Answer::Kind::kNever) Deliver(index, answer);
}

bool FakeEngineHost::Respond(size_t callIndex, const Answer& answer) {
  // An empty slot means the call wanted no reply, or Deliver has already taken its reply.
  if (callIndex >= calls_.size() || calls_[callIndex].answered || !pendingReplies_[callIndex]) {
    return false;
  }
  Deliver(callIndex, answer);
  return true;
}

void FakeEngineHost::Deliver(size_t callIndex, const Answer& answer) {
  calls_[callIndex].answered = true;
  std::vector<uint8_t> envelope;
  const auto& codec = StandardMethodCodec::GetInstance();
  switch (answer.kind) {
    case Answer::Kind::kSuccess:
      envelope = codec.EncodeSuccessEnvelope(&answer.value);
      break;
    case Answer::Kind::kError:
      envelope = codec.EncodeErrorEnvelope(answer.code, answer.message);
      break;
    case Answer::Kind::kNotImplemented:
    // These kinds leave envelope empty, so the reply callback receives zero bytes.
    case Answer::Kind::kNever:
      break;
  }
  // Moving the reply out and clearing the slot makes Respond refuse a second answer for the same
  // call.
  BinaryReply reply = std::move(pendingReplies_[callIndex]);
  pendingReplies_[callIndex] = nullptr;
  // With delay zero, the reply runs on the next RunDueTasks or Advance, never inside the call that
  // sent the message.
  PostTask(0, [reply = std::move(reply), envelope = std::move(envelope)] {
    reply(envelope.data(), envelope.size());
  });
}

void FakeEngineHost::SetMessageHandler(const std::string& channel, MessageHandler handler) {
  // An empty handler unregisters the channel, and HasHandler then reports it as absent.
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

bool FakeEngineHost::HasHandler(const std::string& channel) const {
  return handlers_.count(channel) != 0;
}

size_t FakeEngineHost::SendMethodCall(const std::string& channel, const std::string& method,
                                      EncodableValue arguments) {
  return SendRawMessage(channel,
                        StandardMethodCodec::GetInstance().EncodeMethodCall(method, &arguments));
}

size_t FakeEngineHost::SendRawMessage(const std::string& channel, std::vector<uint8_t> bytes) {
  // The slot exists before the task runs, so ReplyTo(index) shows arrived false until the queue is
  // drained.
  size_t index = uiReplies_.size();
  uiReplies_.emplace_back();
  PostTask(0, [this, channel, bytes = std::move(bytes), index] {
    auto record = [this, index](const uint8_t* data, size_t size) {
      UiReply& reply = uiReplies_[index];
      // Only the first reply counts; a handler that calls its reply twice does not overwrite it.
      if (reply.arrived) return;
      reply.arrived = true;
      reply.notImplemented = size == 0;
      if (size != 0) reply.envelope = StandardMethodCodec::GetInstance().DecodeEnvelope(data, size);
    };
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) {
      // The handler lookup happens when the task runs, not when the message is sent. A channel
      // with no handler then gets an empty, not-implemented reply.
      record(nullptr, 0);
      return;
    }
    // Copy: the handler may replace itself.
    MessageHandler handler = it->second;
    handler(bytes.data(), bytes.size(), record);
  });
  return index;
}

void FakeEngineHost::ScheduleFrame() {
  frameRequested_ = true;
  ++frameRequests_;
}

uint64_t FakeEngineHost::PostTask(int64_t delayMicroseconds, std::function<void()> task) {
  uint64_t id = nextTaskId_++;
  // Negative delays count as zero. Example: at now_ 500, PostTask(-20) and PostTask(0) both fall
  // due at 500, and the lower id runs first.
  tasks_.push_back({now_ + std::max<int64_t>(0, delayMicroseconds), id, std::move(task)});
  return id;
}

void FakeEngineHost::CancelTask(uint64_t id) {
  // An unknown id, or the id of a task that has already run, erases nothing.
  std::erase_if(tasks_, [id](const Task& t) { return t.id == id; });
}

std::optional<FakeEngineHost::Task> FakeEngineHost::TakeNextDue(int64_t until) {
  auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
    // Ties on due time go to the lower id, so tasks due together run in the order they were
    // posted.
    return a.due != b.due ? a.due < b.due : a.id < b.id;
  });
  // A task due exactly at until is taken.
  if (next == tasks_.end() || next->due > until) return std::nullopt;
  Task task = std::move(*next);
  tasks_.erase(next);
  return task;
}

std::optional<int64_t> FakeEngineHost::NextTaskDue() const {
  std::optional<int64_t> due;
  for (const Task& task : tasks_) {
    if (!due || task.due < *due) due = task.due;
  }
  return due;
}

int FakeEngineHost::RunDueTasks() {
  int ran = 0;
  // The queue is searched afresh each round, so tasks that a running task posts with delay zero
  // also run in this same call.
  while (auto task = TakeNextDue(now_)) {
    task->run();
    ++ran;
  }
  return ran;
}

void FakeEngineHost::Advance(int64_t microseconds) {
  int64_t target = now_ + std::max<int64_t>(0, microseconds);
  while (auto task = TakeNextDue(target)) {
    // The clock jumps to each task's due time before the task runs, and std::max keeps it from
    // moving back. Example: at now_ 0, Advance(100) with tasks due at 30 and 80 runs them at now_
    // 30 and then 80, and finally sets now_ to 100.
    now_ = std::max(now_, task->due);
    task->run();
  }
  now_ = target;
}

std::string FakeEngineHost::AssetPath(const std::string& relativePath) {
  // With no folder set, the relative path is returned as given.
  if (assetFolder_.empty()) return relativePath;
  return assetFolder_ + "/" + relativePath;
}

}  // namespace toolkit::testing

namespace toolkit::testing {

TextMetrics FakeEngineHost::MeasureText(std::string_view utf8, const TextRunStyle& style) {
  return paint::TextMeasurer::Shared().Measure(utf8, style);
}

void FakeEngineHost::SubmitDisplayList(const uint8_t* data, size_t size) {
  // The bytes are copied, so the caller may release its buffer after this call.
  lastDisplayList_.assign(data, data + size);
  ++displayListsSubmitted_;
}

}  // namespace toolkit::testing
