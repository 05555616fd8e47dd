// The answer to one method call, given at most once.
#pragma once

#include <string>

#include "platform/toolkit/standard_codec.h"

namespace toolkit {

// A handler receives one of these with each call and answers it with exactly
// one of the four forms. Answers after the first are ignored. A result that
// is destroyed unanswered sends nothing: the caller waits (and may time out).
class MethodResult {
 public:
  MethodResult() = default;
  virtual ~MethodResult() = default;
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void Success() { Success(nullptr); }
  void Success(const EncodableValue& result) { Success(&result); }
  void Success(const EncodableValue* result) {
    if (Take()) SuccessInternal(result);
  }
  void Error(const std::string& code, const std::string& message = "",
             const EncodableValue* details = nullptr) {
    if (Take()) ErrorInternal(code, message, details);
  }
  void NotImplemented() {
    if (Take()) NotImplementedInternal();
  }

  bool answered() const { return answered_; }

 protected:
  virtual void SuccessInternal(const EncodableValue* result) = 0;
  virtual void ErrorInternal(const std::string& code, const std::string& message,
                             const EncodableValue* details) = 0;
  virtual void NotImplementedInternal() = 0;

 private:
  bool Take() {
    if (answered_) return false;
    answered_ = true;
    return true;
  }
  bool answered_ = false;
};

}  // namespace toolkit
