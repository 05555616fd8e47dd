// The UI library's side of a method channel, on the engine's EngineHost.
//
// Calls from the executable go to one handler whose return value is sent
// back as success. Calls to the executable complete, later and exactly once,
// with one outcome: a success value, an error, "not implemented" (also when
// the executable has no handler on the channel) or a time-out. A reply that
// arrives after its time-out is ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/toolkit/standard_codec.h"
#include "platform/toolkit/ui_library_abi.h"

namespace toolkit {

struct MethodOutcome {
  enum class Kind { kSuccess, kError, kNotImplemented, kTimedOut };
  Kind kind = Kind::kNotImplemented;
  EncodableValue result;        // kSuccess
  std::string errorCode;        // kError ("malformed" for an undecodable reply)
  std::string errorMessage;     // kError
  EncodableValue errorDetails;  // kError

  bool succeeded() const { return kind == Kind::kSuccess; }
};

class UiMethodChannel {
 public:
  // A handler answers with a value (null for none); it is sent as success.
  using MethodCallHandler = std::function<EncodableValue(const MethodCall& call)>;
  using OutcomeCallback = std::function<void(const MethodOutcome& outcome)>;

  static constexpr int64_t kNoTimeout = -1;

  // `host` must outlive the channel. Uses the standard method codec.
  UiMethodChannel(EngineHost* host, std::string name);

  const std::string& name() const { return name_; }

  // Replaces the handler for calls from the executable; null removes it (the
  // executable's calls are then answered "not implemented"). Messages that
  // are not method calls are answered "not implemented".
  void SetMethodCallHandler(MethodCallHandler handler) const;

  // Calls `method` on the executable. `callback` (may be null) gets exactly
  // one outcome, never inside this call. With a time-out >= 0, kTimedOut is
  // delivered once that much clock time has passed without a reply.
  void InvokeMethod(const std::string& method, EncodableValue arguments, OutcomeCallback callback,
                    int64_t timeoutMicroseconds = kNoTimeout) const;

 private:
  EngineHost* host_;
  std::string name_;
};

// Turns a reply envelope into an outcome (undecodable -> kError "malformed").
MethodOutcome OutcomeFromEnvelope(const uint8_t* data, size_t size);

}  // namespace toolkit
