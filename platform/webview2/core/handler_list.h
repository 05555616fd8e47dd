// The handlers registered for one event of a COM object: add_ hands out a
// token, remove_ takes it back.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

// Handlers are raised in registration order and stay registered until
// removed by token (or their object clears the list as it closes). A null
// handler is refused with E_INVALIDARG, a null token with E_POINTER; an
// unknown token is not an error.
template <class Handler>
class HandlerList {
 public:
  HRESULT Add(Handler* handler, EventRegistrationToken* token) {
    if (!handler) return E_INVALIDARG;
    if (!token) return E_POINTER;
    token->value = NextToken();
    entries_.emplace_back(token->value, ComPtr<Handler>(handler));
    return S_OK;
  }
  HRESULT Remove(EventRegistrationToken token) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // A copy, so handlers may add or remove handlers while being raised.
  std::vector<ComPtr<Handler>> Snapshot() const {
    std::vector<ComPtr<Handler>> handlers;
    for (const auto& entry : entries_) handlers.push_back(entry.second);
    return handlers;
  }
  void Clear() { entries_.clear(); }

 private:
  // Tokens are unique per handler type, so a token from one object never
  // removes a handler of another by accident.
  static INT64 NextToken() {
    static INT64 next = 0;
    return ++next;
  }
  std::vector<std::pair<INT64, ComPtr<Handler>>> entries_;
};

}  // namespace platform::webview2
