// A download from DownloadStarting to its end, as the host sees it: it
// leaves IN_PROGRESS once (completed or interrupted) and then raises
// StateChanged later on the window thread. The engine says where the bytes
// stand and what the file is, and ends the download.
#pragma once

#include "platform/com/com.h"
#include "platform/webview2/core/handler_list.h"
#include "platform/webview2/core/results.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

class DownloadOperation : public RuntimeClass<ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(PostToWindowThread post) : post_(post) {}

  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override {
    if (!reason) return E_POINTER;
    *reason = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return stateChanged_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    return stateChanged_.Remove(token);
  }

  bool inProgress() const { return state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS; }

 protected:
  // Ends the download; once ended, later calls change nothing.
  void End(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    if (!inProgress()) return;
    state_ = state;
    reason_ = reason;
    ComPtr<DownloadOperation> self(this);  // Ended may let go of the engine's own reference
    Ended();
    post_([self] {
      for (const auto& handler : self->stateChanged_.Snapshot()) {
        handler->Invoke(self.Get(), nullptr);
      }
    });
  }
  // The download has just ended (state and reason are set).
  virtual void Ended() {}
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON interruptReason() const { return reason_; }

 private:
  PostToWindowThread post_;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  HandlerList<ICoreWebView2StateChangedEventHandler> stateChanged_;
};

}  // namespace platform::webview2
