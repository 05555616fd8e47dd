/*
 * Adapts the engine host's byte messages to method calls through the standard method codec. For
 * incoming calls, SetMethodCallHandler wraps the handler in a message handler that decodes the
 * call, runs the handler and answers with a success envelope. For outgoing calls, InvokeMethod
 * encodes and sends the call; when a callback is given, the reply and an optional time-out task
 * share one Pending record, and whichever runs first delivers the only outcome.
 * OutcomeFromEnvelope maps a decoded reply onto a MethodOutcome.
 */
#include "platform/toolkit/ui_method_channel.h"

#include <utility>

namespace toolkit {

MethodOutcome OutcomeFromEnvelope(const uint8_t* data, size_t size) {
  MethodOutcome outcome;
  auto reply = StandardMethodCodec::GetInstance().DecodeEnvelope(data, size);
  if (!reply) {
    outcome.kind = MethodOutcome::Kind::kError;
    outcome.errorCode = "malformed";
    outcome.errorMessage = "The reply is not a valid envelope";
    return outcome;
  }
  switch (reply->kind) {
    case MethodReply::Kind::kSuccess:
      outcome.kind = MethodOutcome::Kind::kSuccess;
      outcome.result = std::move(reply->result);
      break;
    case MethodReply::Kind::kError:
      outcome.kind = MethodOutcome::Kind::kError;
      outcome.errorCode = std::move(reply->errorCode);
      outcome.errorMessage = std::move(reply->errorMessage);
      outcome.errorDetails = std::move(reply->errorDetails);
      break;
    case MethodReply::Kind::kNotImplemented:
      outcome.kind = MethodOutcome::Kind::kNotImplemented;
      break;
  }
  return outcome;
}

UiMethodChannel::UiMethodChannel(EngineHost* host, std::string name)
    : host_(host), name_(std::move(name)) {}

void UiMethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    // Removes the engine's handler, so the engine answers later messages on this channel empty.
    host_->SetMessageHandler(name_, nullptr);
    return;
  }
  host_->SetMessageHandler(
      name_, [handler = std::move(handler)](const uint8_t* data, size_t size, BinaryReply respond) {
        const auto& codec = StandardMethodCodec::GetInstance();
        auto call = codec.DecodeMethodCall(data, size);
        if (!call) {
          // An undecodable message gets an empty answer, which the other side reads as "not
          // implemented"; respond may be null and is checked.
          if (respond) respond(nullptr, 0);
          return;
        }
        // The handler runs even when no answer is expected; its result is then dropped.
        EncodableValue result = handler(*call);
        if (!respond) return;
        auto envelope = codec.EncodeSuccessEnvelope(&result);
        respond(envelope.data(), envelope.size());
      });
}

void UiMethodChannel::InvokeMethod(const std::string& method, EncodableValue arguments,
                                   OutcomeCallback callback, int64_t timeoutMicroseconds) const {
  auto message = StandardMethodCodec::GetInstance().EncodeMethodCall(method, &arguments);
  if (!callback) {
    // Fire-and-forget: no reply closure, so nothing is delivered back.
    host_->SendPlatformMessage(name_, message.data(), message.size(), nullptr);
    return;
  }

  // Shared by the reply and the time-out: whichever comes first delivers the
  // outcome, the other finds `done` set and does nothing.
  struct Pending {
    OutcomeCallback callback;
    bool done = false;
    bool hasTimer = false;
    uint64_t timer = 0;
  };
  // Shared ownership keeps the record alive while either the time-out closure or the reply closure
  // still exists.
  auto pending = std::make_shared<Pending>();
  pending->callback = std::move(callback);

  // kNoTimeout (-1) posts no task; a time-out of 0 queues the task at once, so only a reply
  // delivered before the loop reaches it wins.
  if (timeoutMicroseconds >= 0) {
    pending->hasTimer = true;
    pending->timer = host_->PostTask(timeoutMicroseconds, [pending] {
      if (pending->done) return;
      pending->done = true;
      MethodOutcome outcome;
      outcome.kind = MethodOutcome::Kind::kTimedOut;
      // The callback is moved out after done is set, so a second delivery finds both done and an
      // empty function.
      auto deliver = std::move(pending->callback);
      deliver(outcome);
    });
  }

  // The reply closure captures the host pointer rather than this, so it does not rely on the
  // channel object still existing.
  EngineHost* host = host_;
  host_->SendPlatformMessage(
      name_, message.data(), message.size(), [pending, host](const uint8_t* data, size_t size) {
        if (pending->done) return;  // timed out already: the late reply is dropped
        pending->done = true;
        // Cancels the pending time-out; if it still ran, done would stop it.
        if (pending->hasTimer) host->CancelTask(pending->timer);
        auto deliver = std::move(pending->callback);
        deliver(OutcomeFromEnvelope(data, size));
      });
}

}  // namespace toolkit
