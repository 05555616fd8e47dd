// The arguments of DownloadStarting. Where the file goes and whether it is
// fetched at all are the engine's part, in Finish.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/webview2/core/deferral.h"
#include "platform/webview2/core/event_args.h"

namespace platform::webview2 {

class DownloadStartingArgs : public DeferrableArgs<ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs(PostToWindowThread post, ComPtr<ICoreWebView2DownloadOperation> operation,
                       std::u16string suggestedPath,
                       std::shared_ptr<DeferralObserver> observer = nullptr)
      : DeferrableArgs(post, std::move(observer)),
        operation_(std::move(operation)),
        resultFilePath_(std::move(suggestedPath)) {}

  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    if (!operation) return E_POINTER;
    *operation = ComPtr<ICoreWebView2DownloadOperation>(operation_).Detach();
    return S_OK;
  }
  // Once the runtime has acted on the download its answers are fixed.
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    if (finished()) return kInvalidState;
    cancel_ = cancel ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return CopyOut(resultFilePath_, path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    if (finished()) return kInvalidState;
    std::u16string chosen = FromWide(path);
    if (chosen.empty()) return E_INVALIDARG;
    resultFilePath_ = std::move(chosen);
    ResultFilePathChanged();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    if (finished()) return kInvalidState;
    handled_ = handled ? TRUE : FALSE;
    return S_OK;
  }

 protected:
  // The host chose where the file goes (the engine may show it at once).
  virtual void ResultFilePathChanged() {}

  bool cancelled() const { return cancel_; }
  bool handled() const { return handled_; }
  const std::u16string& resultFilePath() const { return resultFilePath_; }

 private:
  ComPtr<ICoreWebView2DownloadOperation> operation_;
  std::u16string resultFilePath_;
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
};

}  // namespace platform::webview2
