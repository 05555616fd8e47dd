// The executable's side of a method channel: method calls from the UI go to
// a handler with a result object; calls to the UI go out without waiting.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/method_result.h"
#include "platform/toolkit/standard_codec.h"

namespace toolkit {

class MethodChannel {
 public:
  using MethodCallHandler =
      std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

  // `messenger` and `codec` must outlive the channel.
  MethodChannel(BinaryMessenger* messenger, std::string name, const StandardMethodCodec* codec);

  const std::string& name() const { return name_; }

  // Sets the handler for calls from the UI; null removes it, and the UI's
  // calls are then answered "not implemented". A message that is not a
  // method call is answered "not implemented" and reported on standard error.
  void SetMethodCallHandler(MethodCallHandler handler) const;

  // Calls `method` on the UI. With `result` null no reply is expected;
  // otherwise `result` receives the UI's answer (an empty one as
  // NotImplemented, an undecodable one as the error "malformed").
  void InvokeMethod(const std::string& method, std::unique_ptr<EncodableValue> arguments,
                    std::unique_ptr<MethodResult> result = nullptr) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

}  // namespace toolkit
