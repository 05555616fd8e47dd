// Shared by the WebKit runtime's sources; nothing outside the module sees it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/webview2/event_args.h"
#include "platform/webview2/webkit/module_host.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2::webkit {

// Calls on a closed controller or web view fail with this.
inline constexpr HRESULT kInvalidState = HRESULT_FROM_WIN32(4317);  // ERROR_INVALID_STATE

const ModuleHost& Host();
// Runs `task` later on the window thread, never inside the caller.
void Post(std::function<void()> task);

std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);
std::u16string Utf16(const char* text);  // null is empty

// Handlers of one event, raised in registration order.
template <class Handler>
class HandlerList {
 public:
  HRESULT Add(Handler* handler, EventRegistrationToken* token) {
    if (!handler) return E_INVALIDARG;
    if (!token) return E_POINTER;
    static INT64 next = 0;
    token->value = ++next;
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
  std::vector<std::pair<INT64, ComPtr<Handler>>> entries_;
};

// Holds an event's outcome open until Complete is called, once.
class DeferralImpl : public RuntimeClass<ICoreWebView2Deferral> {
 public:
  explicit DeferralImpl(std::function<void()> onComplete) : onComplete_(std::move(onComplete)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!onComplete_) return kInvalidState;
    Post(std::move(onComplete_));
    onComplete_ = nullptr;
    return S_OK;
  }

 private:
  std::function<void()> onComplete_;
};

// Arguments of an event that handlers may hold open with deferrals. Finish
// runs once the handlers have returned and every deferral taken has been
// completed; a deferral dropped without completion leaves the event open.
template <class Interface>
class DeferrableArgs : public RuntimeClass<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    *deferral = nullptr;
    if (finished_) return kInvalidState;
    ++pending_;
    ComPtr<DeferrableArgs> self(this);
    *deferral = Make<DeferralImpl>([self] {
                  --self->pending_;
                  self->MaybeFinish();
                }).Detach();
    return S_OK;
  }

  void HandlersReturned() {
    handlersReturned_ = true;
    MaybeFinish();
  }

 protected:
  virtual void Finish() = 0;
  bool finished() const { return finished_; }

 private:
  void MaybeFinish() {
    if (finished_ || !handlersReturned_ || pending_ > 0) return;
    finished_ = true;
    Finish();
  }
  int pending_ = 0;
  bool handlersReturned_ = false;
  bool finished_ = false;
};

class EnvironmentImpl;
class WebViewImpl;

// The web context of a profile folder: one per folder while its browser
// runs, as a browser process outlives the environments made on it. Once its
// network process has ended the browser is gone, and the folder gets a new
// one.
WebKitWebContext* ContextForFolder(const std::string& folder, const std::u16string& language);
bool BrowserIsGone(WebKitWebContext* context);
// The web view object behind a WebKit view, or null (a parked pop-up).
WebViewImpl* WebViewFor(WebKitWebView* view);

}  // namespace platform::webview2::webkit
