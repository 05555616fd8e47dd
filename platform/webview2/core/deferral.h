// Deferrals: how a handler holds an event's outcome open past its return,
// and the event arguments that hand them out.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "platform/com/com.h"
#include "platform/webview2/core/results.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

// What a runtime watches of one deferrable event's deferrals: the simulated
// runtime journals them so tests can find a host that never completes one.
// The WebKit runtime watches nothing.
class DeferralObserver {
 public:
  virtual ~DeferralObserver() = default;
  // A handler asks for a deferral. False refuses it (ERROR_INVALID_STATE);
  // otherwise `deferral` names it in the calls below.
  virtual bool Taking(size_t* deferral) = 0;
  // Complete was called, the first time or again.
  virtual void CompleteCalled(size_t deferral) = 0;
  // The host let go of the deferral object, completed or not.
  virtual void Released(size_t deferral) = 0;
  // The runtime has acted on the event's outcome.
  virtual void Finished() = 0;
};

// Holds an event's outcome open until Complete is called, once; a second
// Complete fails with ERROR_INVALID_STATE. The event resumes later on the
// window thread, not inside Complete.
class DeferralImpl : public RuntimeClass<ICoreWebView2Deferral> {
 public:
  DeferralImpl(PostToWindowThread post, std::function<void()> onComplete,
               std::shared_ptr<DeferralObserver> observer, size_t index)
      : post_(post),
        onComplete_(std::move(onComplete)),
        observer_(std::move(observer)),
        index_(index) {}

  HRESULT STDMETHODCALLTYPE Complete() override {
    if (observer_) observer_->CompleteCalled(index_);
    if (!onComplete_) return kInvalidState;
    post_(std::move(onComplete_));
    onComplete_ = nullptr;
    return S_OK;
  }

 private:
  ~DeferralImpl() override {
    if (observer_) observer_->Released(index_);
  }

  PostToWindowThread post_;
  std::function<void()> onComplete_;
  std::shared_ptr<DeferralObserver> observer_;
  size_t index_;
};

// Arguments of an event that handlers may hold open with deferrals. The
// runtime acts on the outcome (Finish) once the handlers have returned and
// every deferral taken has been completed; a deferral released without
// completion leaves the event open for good. Once finished, no deferral is
// handed out and the outcome no longer changes.
template <class Interface>
class DeferrableArgs : public RuntimeClass<Interface> {
 public:
  explicit DeferrableArgs(PostToWindowThread post, std::shared_ptr<DeferralObserver> observer = nullptr)
      : post_(post), observer_(std::move(observer)) {}

  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    *deferral = nullptr;
    if (finished_) return kInvalidState;
    size_t index = 0;
    if (observer_ && !observer_->Taking(&index)) return kInvalidState;
    ++pending_;
    ComPtr<DeferrableArgs> self(this);
    *deferral = Make<DeferralImpl>(
                    post_,
                    [self] {
                      --self->pending_;
                      self->MaybeFinish();
                    },
                    observer_, index)
                    .Detach();
    return S_OK;
  }

  // The runtime calls this once every handler has been raised.
  void HandlersReturned() {
    handlersReturned_ = true;
    MaybeFinish();
  }

 protected:
  // Acts on the outcome the handlers left; called once.
  virtual void Finish() = 0;
  bool finished() const { return finished_; }

 private:
  void MaybeFinish() {
    if (finished_ || !handlersReturned_ || pending_ > 0) return;
    finished_ = true;
    Finish();
    if (observer_) observer_->Finished();
  }

  PostToWindowThread post_;
  std::shared_ptr<DeferralObserver> observer_;
  int pending_ = 0;
  bool handlersReturned_ = false;
  bool finished_ = false;
};

}  // namespace platform::webview2
