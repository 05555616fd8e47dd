// What pages do: the events a test triggers, their arguments and deferrals.
#include <cerrno>
#include <cstdio>

#include "platform/webview2/core/deferral.h"
#include "platform/webview2/core/download_operation.h"
#include "platform/webview2/core/download_starting_args.h"
#include "platform/webview2/core/new_window_args.h"
#include "platform/webview2/core/permission_args.h"
#include "platform/webview2/web_view_impl.h"
#include "platform/win32/paths.h"

namespace platform::webview2 {
namespace {

using OutcomePtr = std::shared_ptr<ActionOutcome>;

// --- Deferrals -----------------------------------------------------------------------

// Journals the deferrals of one page event, and marks its outcome finished
// once the runtime has acted on it. The deferrals themselves are the shared
// ones (core/deferral.h).
class JournalledEvent : public DeferralObserver {
 public:
  // The generation is captured at construction. Journal lookups with it return null once the
  // runtime has been reset, and then every callback becomes a no-op.
  JournalledEvent(DeferralEvent event, WebViewId webView, OutcomePtr outcome)
      : event_(event), webView_(webView), generation_(Generation()), outcome_(std::move(outcome)) {}

  // Appends a record and hands back its index through `deferral`; CompleteCalled and Released
  // later use that index. It returns false, giving no deferral, when the journal of this
  // generation is gone.
  bool Taking(size_t* deferral) override {
    Journal* journal = JournalFor(generation_);
    if (!journal) return false;  // the runtime was reset under the event
    journal->deferrals.push_back(DeferralRecord{webView_, event_, 0, false});
    *deferral = journal->deferrals.size() - 1;
    outcome_->deferred = true;
    return true;
  }
  void CompleteCalled(size_t deferral) override {
    // Each call is counted, so completing a deferral twice shows up as completeCalls of 2.
    if (Journal* journal = JournalFor(generation_)) ++journal->deferrals[deferral].completeCalls;
  }
  void Released(size_t deferral) override {
    if (Journal* journal = JournalFor(generation_)) journal->deferrals[deferral].released = true;
  }
  void Finished() override { outcome_->finished = true; }

  const OutcomePtr& outcome() const { return outcome_; }
  WebViewId webView() const { return webView_; }
  uint64_t generation() const { return generation_; }

 private:
  DeferralEvent event_;
  WebViewId webView_;
  uint64_t generation_;
  OutcomePtr outcome_;
};

std::shared_ptr<JournalledEvent> Journalled(DeferralEvent event, WebViewId webView,
                                            OutcomePtr outcome) {
  return std::make_shared<JournalledEvent>(event, webView, std::move(outcome));
}

// --- New window ------------------------------------------------------------------------

class JournalledNewWindowArgs : public NewWindowArgs {
 public:
  JournalledNewWindowArgs(std::shared_ptr<JournalledEvent> event, std::u16string uri,
                          bool userInitiated)
      : NewWindowArgs(Post, std::move(uri), userInitiated, event), event_(std::move(event)) {}

 protected:
  // A window handed back by a handler is accepted only when it belongs to a known web view that is
  // still pristine.
  bool CanTake(ICoreWebView2* target) override {
    WebViewImpl* found = FindWebView(WebViewOf(target));
    return found && found->IsPristine();
  }

  // If a handler supplied a new window, that window navigates to the requested uri with kind
  // NewWindow, provided it is usable, and nothing else is journalled. Only when there is no window
  // and the event is unhandled is a runtime-opened window recorded.
  void Finish() override {
    const OutcomePtr& outcome = event_->outcome();
    outcome->handled = handled();
    if (newWindow()) {
      WebViewId id = WebViewOf(newWindow());
      outcome->newWindow = id;
      WebViewImpl* target = FindWebView(id);
      if (target && target->usable()) {
        target->StartNavigation(uri(), NavigationKind::NewWindow, userInitiated());
      }
      return;
    }
    if (!handled()) {
      // The runtime opens a browser window of its own for the page.
      if (Journal* journal = JournalFor(event_->generation())) {
        journal->runtimeWindows.emplace_back(event_->webView(), uri());
      }
    }
  }

 private:
  std::shared_ptr<JournalledEvent> event_;
};

// --- Permission ---------------------------------------------------------------------------

// The runtime acts on the state the handlers leave by recording it.
class JournalledPermissionArgs : public PermissionArgs {
 public:
  JournalledPermissionArgs(std::shared_ptr<JournalledEvent> event, std::u16string uri,
                           COREWEBVIEW2_PERMISSION_KIND kind)
      : PermissionArgs(Post, std::move(uri), kind, event), event_(std::move(event)) {}

 protected:
  // Records whatever permission state the handlers left, default included.
  void Finish() override { event_->outcome()->permissionState = state(); }

 private:
  std::shared_ptr<JournalledEvent> event_;
};

// --- Download -------------------------------------------------------------------------------

// One download: the network and the disk as the test set them up decide how
// it ends; the journal records the reason.
class DownloadOperationImpl : public DownloadOperation {
 public:
  // `record` indexes journal.downloads for this generation. The generation is captured so that
  // Ended never writes into a journal created by a later reset.
  DownloadOperationImpl(std::u16string uri, size_t record)
      : DownloadOperation(Post), uri_(std::move(uri)), record_(record), generation_(Generation()) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mimeType) override {
    return CopyOut(u"application/octet-stream", mimeType);
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* total) override {
    if (!total) return E_POINTER;
    *total = total_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* received) override {
    if (!received) return E_POINTER;
    *received = received_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return CopyOut(resultFilePath_, path);
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
    return S_OK;
  }

  const std::u16string& uri() const { return uri_; }
  void Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    End(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, reason);
  }
  void SetResultFilePath(std::u16string path) { resultFilePath_ = std::move(path); }
  void Completed(INT64 bytes) {
    // Total and received both become the body size, so a completed download always reads as fully
    // received.
    total_ = received_ = bytes;
    End(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
  }

 protected:
  void Ended() override {
    if (Journal* journal = JournalFor(generation_)) {
      // Both interrupted and completed endings pass through here; a completed one stores NONE.
      journal->downloads[record_].interruptReason = interruptReason();
    }
  }

 private:
  std::u16string uri_;
  size_t record_;
  uint64_t generation_;
  std::u16string resultFilePath_;
  // Set to -1 until the download completes, when the size is known.
  INT64 total_ = -1;
  INT64 received_ = 0;
};

// Writes `body` to `path` as the disk allows: 0, or the errno of the failure.
int WriteToDisk(const std::string& path, const std::string& body, DiskFault fault) {
  // A read-only folder fails before the file is opened, so nothing at all is written.
  if (fault == DiskFault::ReadOnlyFolder) return EACCES;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return errno;
  // NoSpace writes only half the body. For a 10-byte body, 5 bytes are written and closed cleanly,
  // and then ENOSPC is returned, leaving a 5-byte file.
  const size_t room = fault == DiskFault::NoSpace ? body.size() / 2 : body.size();
  int error = std::fwrite(body.data(), 1, room, file) < room ? errno : 0;
  // A close failure is reported only when nothing failed earlier, so the first error wins.
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error == 0 && room < body.size()) error = ENOSPC;
  return error;
}

COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON ReasonForAnswer(const UrlAnswer& answer) {
  switch (answer.networkError) {
    // UNKNOWN means that no network error occurred, so the HTTP status decides below.
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN:
      break;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED;
    // Any other network error maps to a generic network failure.
    default:
      return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
  }
  if (answer.httpStatus == 401) return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED;
  if (answer.httpStatus == 403) return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN;
  // An error status, or redirects without end.
  return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED;
}

// Fetches the download's content and writes it to its result path.
void Transfer(ComPtr<DownloadOperationImpl> operation, std::u16string path, size_t record,
              OutcomePtr outcome) {
  UrlAnswer answer = AnswerFor(operation->uri());
  // Follows redirects for at most 20 hops, stopping at the first network error. For example, A
  // redirects to B, B to C, and C answers 200, which takes two hops. After 20 hops an answer that
  // still redirects keeps its redirectTo, so it counts as not fetched.
  for (int hops = 0; answer.networkError == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN &&
                     !answer.redirectTo.empty() && hops < 20;
       ++hops) {
    answer = AnswerFor(answer.redirectTo);
  }
  // Taken now rather than inside the lambda, so that a reset before the delayed write leaves the
  // new journal untouched.
  uint64_t generation = Generation();
  auto write = [operation, path, record, outcome, answer, generation] {
    // The operation may already have ended, for example through Cancel, while the write was
    // queued; then nothing happens.
    if (!operation->inProgress()) return;
    // Fetched requires no network error, no outstanding redirect and a status below 400. A 404
    // therefore interrupts with SERVER_FAILED, and a 401 interrupts with SERVER_UNAUTHORIZED.
    bool fetched = answer.networkError == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN &&
                   answer.redirectTo.empty() && answer.httpStatus < 400;
    if (!fetched) {
      operation->Interrupt(ReasonForAnswer(answer));
      return;
    }
    if (path.empty()) {
      operation->Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED);
      return;
    }
    const std::string native = NativePath(path);
    if (int error = WriteToDisk(native, answer.body, DiskFaultFor(native))) {
      // What was written before the failure stays, as on a real disk.
      operation->Interrupt(InterruptReasonForFileError(error));
      return;
    }
    // The operation is marked completed first; the outcome and journal record then note the path
    // and the successful write.
    operation->Completed(static_cast<INT64>(answer.body.size()));
    outcome->resultFilePath = path;
    if (Journal* journal = JournalFor(generation)) journal->downloads[record].written = true;
  };
  // A delayed answer is written only after its delay on the window thread's clock, which gives a
  // test time to cancel it.
  if (answer.delay > 0) {
    PostDelayed(answer.delay, write);
  } else {
    Post(write);
  }
}

// The runtime fetches the file and writes it where the host said, unless
// the download was cancelled or its browser has gone.
class JournalledDownloadArgs : public DownloadStartingArgs {
 public:
  JournalledDownloadArgs(std::shared_ptr<JournalledEvent> event,
                         ComPtr<EnvironmentImpl> environment,
                         ComPtr<DownloadOperationImpl> operation, std::u16string suggestedPath,
                         size_t record)
      : DownloadStartingArgs(Post, operation.Get(), std::move(suggestedPath), event),
        event_(std::move(event)),
        environment_(std::move(environment)),
        operation_(std::move(operation)),
        record_(record) {
    // The operation starts with the args' initial result path, so get_ResultFilePath answers
    // before any handler has run.
    operation_->SetResultFilePath(resultFilePath());
  }

 protected:
  // Handled and cancelled always reach the outcome. The journal record is then updated in a fixed
  // order: a cancel wins over a browser exit, and only a download that goes ahead records
  // defaultUi and starts the transfer.
  void Finish() override {
    const OutcomePtr& outcome = event_->outcome();
    outcome->handled = handled();
    outcome->cancelled = cancelled();
    Journal* journal = JournalFor(event_->generation());
    if (!journal) return;
    DownloadRecord& record = journal->downloads[record_];
    record.resultFilePath = resultFilePath();
    if (cancelled()) {
      record.cancelled = true;
      operation_->Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
      return;
    }
    // The browser process that was to fetch the file has gone.
    if (environment_->browserExited()) {
      operation_->Interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED);
      return;
    }
    // Not handled: the runtime shows its own download UI and saves anyway.
    record.defaultUi = !handled();
    Transfer(operation_, resultFilePath(), record_, outcome);
  }
  // Keeps the operation's path in step when a handler changes the result path.
  void ResultFilePathChanged() override { operation_->SetResultFilePath(resultFilePath()); }

 private:
  std::shared_ptr<JournalledEvent> event_;
  ComPtr<EnvironmentImpl> environment_;
  ComPtr<DownloadOperationImpl> operation_;
  size_t record_;
};

// --- Events without deferrals ------------------------------------------------------------------

// Raises an event of `webView` later: `raise` runs if the view is still open
// and its browser process still running.
OutcomePtr PostPageEvent(WebViewId id, std::function<void(WebViewImpl&, const OutcomePtr&)> raise) {
  // The outcome is returned even when the view is missing or unusable, and then delivered stays
  // false.
  auto outcome = std::make_shared<ActionOutcome>();
  WebViewImpl* found = FindWebView(id);
  if (!found || !found->usable()) return outcome;
  ComPtr<WebViewImpl> webView(found);
  Post([webView, outcome, raise = std::move(raise)] {
    // Checked again when the task runs, because the view may have closed or lost its browser
    // process between the post and the run.
    if (!webView->usable()) return;
    outcome->delivered = true;
    raise(*webView.Get(), outcome);
  });
  return outcome;
}

template <class Handler, class... Args>
void RaiseAll(WebViewImpl& webView, const std::vector<ComPtr<Handler>>& handlers, Args... args) {
  // The extra reference keeps the view alive for the whole loop.
  ComPtr<WebViewImpl> keep(&webView);  // a handler may drop the last reference
  for (const auto& handler : handlers) {
    // Stops as soon as a handler closes the view, so later handlers see no event.
    if (webView.closed()) return;
    handler->Invoke(&webView, args...);
  }
}

}  // namespace

// --- Page actions
// ------------------------------------------------------------------------------------

bool PageNavigate(WebViewId id, const std::u16string& uri, Initiator initiator) {
  WebViewImpl* webView = FindWebView(id);
  if (!webView || !webView->usable()) return false;
  // User actions navigate as Link and script actions as Script, with userInitiated following the
  // same choice.
  bool user = initiator == Initiator::User;
  webView->StartNavigation(uri, user ? NavigationKind::Link : NavigationKind::Script, user);
  return true;
}

Outcome FrameNavigate(WebViewId id, const std::u16string& uri) {
  return PostPageEvent(id, [uri](WebViewImpl& webView, const OutcomePtr& outcome) {
    // A counter shared by all web views that starts at 1<<40, so the first frame navigation id is
    // 1099511627777.
    static UINT64 nextFrameNavigation = 1ull << 40;
    auto args = MakeNavigationStartingArgs(uri, false, false, ++nextFrameNavigation);
    RaiseAll(webView, webView.frameNavigationStarting.Snapshot(), args.Get());
    BOOL cancel = FALSE;
    args->get_Cancel(&cancel);
    // The cancel flag the handlers left is the outcome; no navigation is journalled here.
    outcome->cancelled = cancel;
    outcome->finished = true;
  });
}

Outcome RequestPermission(WebViewId id, COREWEBVIEW2_PERMISSION_KIND kind,
                          const std::u16string& pageUri) {
  return PostPageEvent(id, [kind, pageUri](WebViewImpl& webView, const OutcomePtr& outcome) {
    auto args = Make<JournalledPermissionArgs>(
        Journalled(DeferralEvent::PermissionRequested, webView.id(), outcome),
        pageUri.empty() ? webView.Source() : pageUri, kind);
    RaiseAll(webView, webView.permissionRequested.Snapshot(), args.Get());
    // Called after the handlers have returned, whether or not any ran, so the args can finish at
    // once or wait for a deferral.
    args->HandlersReturned();
  });
}

Outcome FailProcess(WebViewId id, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  return PostPageEvent(id, [kind](WebViewImpl& webView, const OutcomePtr& outcome) {
    auto args = Make<ProcessFailedArgs>(kind);
    // The browser process hosts every web view of its environment. Once it
    // has gone, those views tell of it and then fall silent.
    std::vector<ComPtr<WebViewImpl>> affected;
    // Every view sharing the environment is collected before the environment is marked exited, and
    // held by ComPtr so they stay alive through the handlers. Their controllers are told next, and
    // only then are the events raised.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      for (WebViewImpl* other : LiveWebViews()) {
        if (other->environment() == webView.environment()) affected.emplace_back(other);
      }
      webView.environment()->BrowserProcessExited();
      for (const auto& target : affected) {
        if (ControllerImpl* controller = target->controller()) controller->BrowserProcessExited();
      }
    } else {
      affected.emplace_back(&webView);
    }
    for (const auto& target : affected) {
      RaiseAll(*target.Get(), target->processFailed.Snapshot(), args.Get());
    }
    outcome->finished = true;
  });
}

Outcome PressKey(WebViewId id, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey) {
  return PostPageEvent(id, [kind, virtualKey](WebViewImpl& webView, const OutcomePtr& outcome) {
    ControllerImpl* controller = webView.controller();
    if (!controller) return;
    // The controller is held alive while handlers run, and the loop stops if one of them closes
    // it.
    ComPtr<ControllerImpl> keep(controller);
    auto args = Make<KeyArgs>(kind, virtualKey);
    for (const auto& handler : controller->acceleratorKeyPressed.Snapshot()) {
      if (controller->closed()) break;
      handler->Invoke(controller, args.Get());
    }
    outcome->handled = args->handled();
    outcome->finished = true;
    // Unhandled keys are journalled; the simulated browser takes no other action.
    if (!args->handled()) {
      MutableJournal().keysLeftToBrowser.push_back(KeyRecord{webView.id(), kind, virtualKey});
    }
  });
}

Outcome OpenWindow(WebViewId id, const std::u16string& uri, Initiator initiator) {
  return PostPageEvent(id, [uri, initiator](WebViewImpl& webView, const OutcomePtr& outcome) {
    auto args =
        Make<JournalledNewWindowArgs>(
            Journalled(DeferralEvent::NewWindowRequested, webView.id(), outcome), uri,
            initiator == Initiator::User);
    RaiseAll(webView, webView.newWindowRequested.Snapshot(), args.Get());
    args->HandlersReturned();
  });
}

Outcome RequestWindowClose(WebViewId id) {
  return PostPageEvent(id, [](WebViewImpl& webView, const OutcomePtr& outcome) {
    // This event's args pointer is passed as null.
    RaiseAll(webView, webView.windowCloseRequested.Snapshot(), static_cast<IUnknown*>(nullptr));
    outcome->finished = true;
  });
}

Outcome StartDownload(WebViewId id, const std::u16string& uri,
                      const std::u16string& suggestedPath) {
  return PostPageEvent(id, [uri, suggestedPath](WebViewImpl& webView, const OutcomePtr& outcome) {
    Journal& journal = MutableJournal();
    DownloadRecord record;
    record.webView = webView.id();
    record.uri = uri;
    record.suggestedPath = suggestedPath;
    // The record is pushed before the operation is made, so size() - 1 is its index for both the
    // operation and the args.
    journal.downloads.push_back(record);
    auto operation = Make<DownloadOperationImpl>(uri, journal.downloads.size() - 1);
    auto args = Make<JournalledDownloadArgs>(
        Journalled(DeferralEvent::DownloadStarting, webView.id(), outcome),
        ComPtr<EnvironmentImpl>(webView.environment()), operation, suggestedPath,
        journal.downloads.size() - 1);
    // A runtime without ICoreWebView2_4 has no DownloadStarting event.
    if (IsOffered(OptionalInterface::WebView2_4)) {
      RaiseAll(webView, webView.downloadStarting.Snapshot(), args.Get());
    }
    // Runs even when the event was not raised, so the download still goes ahead, unhandled, with
    // defaultUi set.
    args->HandlersReturned();
  });
}

// --- Lookups
// -------------------------------------------------------------------------------------------

std::vector<WebViewId> WebViewIds() {
  std::vector<WebViewId> ids;
  // Walks the controller records in creation order and skips those whose web view was never
  // created; closed views stay in the list.
  for (const auto& controller : GetJournal().controllers) {
    if (controller.webView != kNoWebView) ids.push_back(controller.webView);
  }
  return ids;
}

WebViewId WebViewInWindow(HWND parent) {
  const auto& controllers = GetJournal().controllers;
  // Walks backwards so that the newest matching controller wins.
  for (auto it = controllers.rbegin(); it != controllers.rend(); ++it) {
    if (it->parent != parent || it->closed || it->webView == kNoWebView) continue;
    WebViewImpl* webView = FindWebView(it->webView);
    // Both the record's closed flag and the live view's state must say open.
    if (webView && !webView->closed()) return it->webView;
  }
  return kNoWebView;
}

WebViewId WebViewOf(ICoreWebView2* pointer) {
  if (!pointer) return kNoWebView;
  // Live views are searched first; the second pass over every id also finds closed views that
  // FindWebView still returns.
  for (WebViewImpl* webView : LiveWebViews()) {
    if (static_cast<ICoreWebView2*>(webView) == pointer) return webView->id();
  }
  // A closed view is still found, so a test can ask about it.
  for (WebViewId id : WebViewIds()) {
    WebViewImpl* webView = FindWebView(id);
    if (webView && static_cast<ICoreWebView2*>(webView) == pointer) return id;
  }
  return kNoWebView;
}

History HistoryOf(WebViewId id) {
  WebViewImpl* webView = FindWebView(id);
  // An unknown id gives an empty history with current set to -1.
  return webView ? webView->CurrentHistory() : History{};
}

}  // namespace platform::webview2
