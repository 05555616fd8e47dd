// The simulated controller, web view, settings and profile, and navigation.
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/webview2/core/profile.h"
#include "platform/webview2/web_view_impl.h"
#include "platform/win32/windowing.h"

namespace platform::webview2 {
namespace {

// Web views by (generation, id); entries leave as the objects are destroyed.
std::map<std::pair<uint64_t, WebViewId>, WebViewImpl*>& Registry() {
  // Holds raw pointers, not references: the destructor removes the entry, so the map never keeps a
  // view alive.
  static std::map<std::pair<uint64_t, WebViewId>, WebViewImpl*> registry;
  return registry;
}

// Ids restart at 1 in each generation; the generation in the registry key keeps old views with
// equal ids apart.
WebViewId NextWebViewId() {
  static uint64_t generation = 0;
  static WebViewId next = 0;
  if (generation != Generation()) {
    generation = Generation();
    next = 0;
  }
  return ++next;
}

// Never reset, so navigation ids stay unique across generations as well.
UINT64 NextNavigationId() {
  static UINT64 next = 0;
  return ++next;
}

// A URI needs a scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
bool HasScheme(const std::u16string& uri) {
  if (uri.empty() || !((uri[0] >= u'a' && uri[0] <= u'z') || (uri[0] >= u'A' && uri[0] <= u'Z'))) {
    return false;
  }
  for (size_t i = 1; i < uri.size(); ++i) {
    char16_t c = uri[i];
    if (c == u':') return true;
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
              c == u'+' || c == u'-' || c == u'.';
    if (!ok) return false;
  }
  // No ':' was found, so there is no scheme.
  return false;
}

// Only an all-lowercase or all-uppercase "about:" prefix counts; such URIs skip the network answer
// and its delay.
bool IsLocalScheme(const std::u16string& uri) {
  return uri.rfind(u"about:", 0) == 0 || uri.rfind(u"ABOUT:", 0) == 0;
}

}  // namespace

// --- Profile -----------------------------------------------------------------------------

class ProfileImpl : public Profile {
 public:
  // The folder is copied at construction, so the profile keeps reporting and clearing the same
  // folder.
  ProfileImpl(ComPtr<EnvironmentImpl> environment, uint64_t generation)
      : environment_(std::move(environment)),
        userDataFolder_(environment_->userDataFolder()),
        generation_(generation) {}

  // Reports the path with backslashes, while the stores themselves are reached through
  // StoreFolder's native path.
  HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* value) override {
    return CopyOut(userDataFolder_ + u"\\EBWebView\\Default", value);
  }

  HRESULT STDMETHODCALLTYPE
  ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds,
                    ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    std::vector<COREWEBVIEW2_BROWSING_DATA_KINDS> singles;
    // Kinds are validated first, so bad kinds give E_INVALIDARG even on a stale or exited profile.
    if (!ExpandKinds(dataKinds, &singles)) return E_INVALIDARG;
    Journal* journal = JournalFor(generation_);
    // A profile of an older generation, or one whose browser has exited, refuses the call.
    if (!journal || environment_->browserExited()) return kInvalidState;
    // Journalled before any planned failure is applied, so failing clears are recorded too.
    journal->clears.emplace_back(userDataFolder_, dataKinds);
    auto planned = TakeFailure(RuntimeCall::ClearBrowsingData);
    if (planned && planned->mode == FailureMode::Immediately) return planned->result;
    HRESULT failure = planned ? planned->result : S_OK;
    ComPtr<ICoreWebView2ClearBrowsingDataCompletedHandler> held(handler);
    std::u16string folder = userDataFolder_;
    ComPtr<EnvironmentImpl> environment = environment_;
    // The environment is captured so an exit that happens before the task runs can still be seen
    // there.
    Post([held, folder, singles, failure, environment] {
      HRESULT result = failure;
      // The browser process that was to do it has gone.
      if (SUCCEEDED(result) && environment->browserExited()) result = kInvalidState;
      if (SUCCEEDED(result)) {
        for (auto kind : singles) {
          std::error_code error;
          // Each single kind's store folder is removed in turn; the loop goes on after a failure.
          std::filesystem::remove_all(StoreFolder(folder, kind), error);
          // Any failed removal makes the result access-denied, while the other folders are still
          // removed.
          if (error) result = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        }
      }
      // A null handler is accepted; the clear still runs, and no one is told.
      if (held) held->Invoke(result);
    });
    return S_OK;
  }

 protected:
  // Only Profile2 can be withheld; every other interface asked for here is offered.
  bool OffersInterface(REFIID riid) override {
    if (riid == IID_ICoreWebView2Profile2) return IsOffered(OptionalInterface::Profile2);
    return true;
  }

 private:
  ComPtr<EnvironmentImpl> environment_;
  std::u16string userDataFolder_;
  uint64_t generation_;
};

ComPtr<ICoreWebView2Profile> MakeProfile(ComPtr<EnvironmentImpl> environment, uint64_t generation) {
  return Make<ProfileImpl>(std::move(environment), generation);
}

// --- Navigation event arguments ------------------------------------------------------------

// --- Web view ---------------------------------------------------------------------------------

WebViewImpl::WebViewImpl(WebViewId id, ComPtr<EnvironmentImpl> environment,
                         ControllerImpl* controller, uint64_t generation)
    : id_(id),
      environment_(std::move(environment)),
      controller_(controller),
      generation_(generation) {
  // Each settings change is journalled under the view id while the generation is current.
  settings_ = Make<WebViewSettings>([id, generation](const SettingsValues& values) {
    if (Journal* journal = JournalFor(generation)) journal->settings[id] = values;
  });
  // The initial values are journalled as well, so the journal has settings for a view that never
  // changes them.
  if (Journal* journal = JournalFor(generation)) journal->settings[id] = settings_->values();
  // Registered under this generation; the destructor removes the same key.
  Registry()[{generation_, id_}] = this;
}

WebViewImpl::~WebViewImpl() {
  Registry().erase({generation_, id_});
}

bool WebViewImpl::OffersInterface(REFIID riid) {
  // IsOffered also refuses WebView2_13 when WebView2_4 is withheld.
  if (riid == IID_ICoreWebView2_13) return IsOffered(OptionalInterface::WebView2_13);
  // Interfaces 4 through 12 are all gated by the one WebView2_4 setting.
  if (riid == IID_ICoreWebView2_4 || riid == IID_ICoreWebView2_5 || riid == IID_ICoreWebView2_6 ||
      riid == IID_ICoreWebView2_7 || riid == IID_ICoreWebView2_8 || riid == IID_ICoreWebView2_9 ||
      riid == IID_ICoreWebView2_10 || riid == IID_ICoreWebView2_11 ||
      riid == IID_ICoreWebView2_12) {
    return IsOffered(OptionalInterface::WebView2_4);
  }
  return true;
}

// Finds only views of the current generation; an id from before a reset finds nothing.
WebViewImpl* FindWebView(WebViewId id) {
  auto it = Registry().find({Generation(), id});
  return it == Registry().end() ? nullptr : it->second;
}

// Current-generation views that have not been closed through their controller.
std::vector<WebViewImpl*> LiveWebViews() {
  std::vector<WebViewImpl*> live;
  for (const auto& [key, webView] : Registry()) {
    if (key.first == Generation() && !webView->closed()) live.push_back(webView);
  }
  return live;
}

ComPtr<ICoreWebView2NavigationStartingEventArgs> MakeNavigationStartingArgs(
    const std::u16string& uri, bool userInitiated, bool redirected, UINT64 navigationId) {
  return Make<NavigationStartingArgs>(uri, userInitiated, redirected, navigationId);
}

std::u16string WebViewImpl::Source() const {
  // With no committed entry the source reads as about:blank.
  if (current_ < 0) return u"about:blank";
  return entries_[static_cast<size_t>(current_)];
}

History WebViewImpl::CurrentHistory() const {
  return History{entries_, current_};
}

// True until the first Begin, and false once the view is no longer usable.
bool WebViewImpl::IsPristine() const {
  return !everNavigated_ && usable();
}

HRESULT WebViewImpl::get_Source(LPWSTR* uri) {
  if (!uri) return E_POINTER;
  *uri = nullptr;
  // The out pointer is nulled first, so a caller that fails here never sees a stale string.
  if (!usable()) return kInvalidState;
  return CopyOut(Source(), uri);
}

HRESULT WebViewImpl::Navigate(LPCWSTR uri) {
  if (!usable()) return kInvalidState;
  std::u16string target = FromWide(uri);
  // A URI without a scheme is refused synchronously, and nothing is journalled.
  if (!HasScheme(target)) return E_INVALIDARG;
  Begin(NavigationKind::Navigate, target, false, -1);
  return S_OK;
}

HRESULT WebViewImpl::Reload() {
  if (!usable()) return kInvalidState;
  // With no entry there is nothing to reload, and the call succeeds doing nothing.
  if (current_ < 0) return S_OK;  // nothing loaded yet
  Begin(NavigationKind::Reload, Source(), false, current_);
  return S_OK;
}

HRESULT WebViewImpl::Stop() {
  if (!usable()) return kInvalidState;
  Supersede(true);
  return S_OK;
}

HRESULT WebViewImpl::GoBack() {
  if (!usable()) return kInvalidState;
  // At the first entry, or with no history, going back does nothing and still succeeds.
  if (current_ <= 0) return S_OK;  // no history: nothing happens
  Begin(NavigationKind::Back, entries_[static_cast<size_t>(current_ - 1)], false, current_ - 1);
  return S_OK;
}

HRESULT WebViewImpl::GoForward() {
  if (!usable()) return kInvalidState;
  // At the last entry going forward does nothing; with no history, current_ + 1 is 0 and the size
  // is 0, so this also returns.
  if (current_ + 1 >= static_cast<int>(entries_.size())) return S_OK;
  Begin(NavigationKind::Forward, entries_[static_cast<size_t>(current_ + 1)], false, current_ + 1);
  return S_OK;
}

HRESULT WebViewImpl::get_CanGoBack(BOOL* canGoBack) {
  if (!canGoBack) return E_POINTER;
  *canGoBack = FALSE;
  // The out value is already FALSE, so a failure leaves a defined value.
  if (!usable()) return kInvalidState;
  *canGoBack = current_ > 0;
  return S_OK;
}

HRESULT WebViewImpl::get_CanGoForward(BOOL* canGoForward) {
  if (!canGoForward) return E_POINTER;
  *canGoForward = FALSE;
  if (!usable()) return kInvalidState;
  *canGoForward = current_ + 1 < static_cast<int>(entries_.size());
  return S_OK;
}

HRESULT WebViewImpl::get_DocumentTitle(LPWSTR* title) {
  // Page titles are not simulated; a usable view always reports an empty title.
  if (!usable()) return kInvalidState;
  return CopyOut(u"", title);
}

HRESULT WebViewImpl::get_BrowserProcessId(UINT32* value) {
  if (!value) return E_POINTER;
  *value = 4242;
  return S_OK;
}

// Every handler registration passes here: an unusable view fails first, then any failure a test
// planned for this event.
HRESULT WebViewImpl::MayRegister(const char* event) {
  if (!usable()) return kInvalidState;
  if (auto failure = HandlerRegistrationFailure(event)) return *failure;
  return S_OK;
}

// Each call makes a new profile object for the same environment and generation.
ComPtr<ICoreWebView2Profile> WebViewImpl::NewProfile() {
  return MakeProfile(environment_, generation_);
}

// --- Navigation ---------------------------------------------------------------------------------
//
// A navigation goes: NavigationStarting (cancellable) -> the network answers,
// after its delay -> a redirect starts again at NavigationStarting for the new
// address; otherwise the page (or an error page) commits into the history,
// HistoryChanged is raised if the history moved, then NavigationCompleted.
// Each step is a separate task on the window thread. Only one navigation is
// in flight: a newer one supersedes it, and a superseded navigation whose
// start was raised completes with OPERATION_CANCELED.

void WebViewImpl::StartNavigation(const std::u16string& uri, NavigationKind kind,
                                  bool userInitiated) {
  // A navigation started from inside the runtime, flagged with its own kind and user flag, and
  // with no history target.
  if (!usable()) return;
  Begin(kind, uri, userInitiated, -1);
}

NavigationRecord* WebViewImpl::Record(const Navigation& navigation) {
  // Null for a view of an older generation, so the steps below update records only while that
  // generation is current.
  Journal* journal = JournalFor(generation_);
  return journal ? &journal->navigations[navigation.record] : nullptr;
}

bool WebViewImpl::IsCurrent(UINT64 navigationId) const {
  return usable() && navigation_ && navigation_->id == navigationId;
}

void WebViewImpl::Begin(NavigationKind kind, const std::u16string& uri, bool userInitiated,
                        int historyTarget) {
  Journal* journal = JournalFor(generation_);
  // A view of an older generation starts nothing and supersedes nothing.
  if (!journal) return;
  // Ends any navigation in flight, raising its cancelled completion if its start event was already
  // raised.
  Supersede(true);
  everNavigated_ = true;
  // Each navigation gets a new id; queued steps carry this id and stop if it is no longer current.
  Navigation navigation{NextNavigationId(), kind, userInitiated, uri};
  navigation.historyTarget = historyTarget;
  NavigationRecord record;
  record.webView = id_;
  record.navigationId = navigation.id;
  record.kind = kind;
  record.userInitiated = userInitiated;
  record.uri = uri;
  // Starts equal to the requested URI; redirects overwrite it in Arrive.
  record.finalUri = uri;
  journal->navigations.push_back(record);
  navigation.record = journal->navigations.size() - 1;
  // This becomes the only navigation in flight.
  navigation_ = navigation;
  ComPtr<WebViewImpl> self(this);
  UINT64 id = navigation.id;
  // The starting event is raised in a later task, so a navigation superseded before then never
  // raises it.
  Post([self, id] { self->RaiseStarting(id); });
}

void WebViewImpl::Supersede(bool raiseCompletion) {
  // Nothing in flight means nothing to journal or raise.
  if (!navigation_) return;
  Navigation old = *navigation_;
  navigation_.reset();
  if (NavigationRecord* record = Record(old)) {
    record->result = NavigationResult::Superseded;
    record->webErrorStatus = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  }
  // A navigation whose start was never raised ends without a completion event; its record still
  // says superseded.
  if (raiseCompletion && old.startingRaised) {
    PostCompleted(old.id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
  }
}

void WebViewImpl::RaiseStarting(UINT64 navigationId) {
  // Stops if a newer navigation or a close has taken over since this step was queued.
  if (!IsCurrent(navigationId)) return;
  navigation_->startingRaised = true;
  Navigation navigation = *navigation_;
  auto args = Make<NavigationStartingArgs>(navigation.uri, navigation.userInitiated,
                                           navigation.redirected, navigation.id);
  // Also keeps `this` valid through the loop and the checks after it.
  ComPtr<WebViewImpl> self(this);  // a handler may drop the last reference
  // Iterates a snapshot, so handlers added or removed during the loop do not disturb it; the loop
  // stops if a handler makes the view unusable.
  for (const auto& handler : navigationStarting.Snapshot()) {
    if (!usable()) return;
    handler->Invoke(this, args.Get());
  }
  // A handler may have started a newer navigation or closed the view.
  if (!IsCurrent(navigationId)) return;
  // A cancelled start commits nothing and is reported as a failed, cancelled completion.
  if (args->cancelled()) {
    navigation_.reset();
    if (NavigationRecord* record = Record(navigation)) {
      record->result = NavigationResult::Cancelled;
      record->webErrorStatus = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    }
    PostCompleted(navigationId, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
    return;
  }
  // Only a start that was not cancelled reaches the network step.
  Fetch(navigationId);
}

void WebViewImpl::Fetch(UINT64 navigationId) {
  ComPtr<WebViewImpl> self(this);
  // The answer's delay is read now, but the answer itself is looked up again when the navigation
  // arrives.
  Microseconds delay = IsLocalScheme(navigation_->uri) ? 0 : AnswerFor(navigation_->uri).delay;
  auto arrive = [self, navigationId] { self->Arrive(navigationId); };
  if (delay > 0) {
    PostDelayed(delay, arrive);
  } else {
    Post(arrive);
  }
}

void WebViewImpl::Arrive(UINT64 navigationId) {
  // Dropped if the view closed or another navigation took over during the delay.
  if (!IsCurrent(navigationId)) return;
  Navigation& navigation = *navigation_;
  NavigationRecord* record = Record(navigation);
  // Local URIs always commit and succeed, without an HTTP status.
  if (IsLocalScheme(navigation.uri)) {
    Navigation done = navigation;
    navigation_.reset();
    Commit(done);
    if (record) record->result = NavigationResult::Committed;
    PostCompleted(navigationId, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0);
    return;
  }
  UrlAnswer answer = AnswerFor(navigation.uri);
  // A redirect is followed only when the answer has no network error; an answer with both is
  // treated as an error.
  if (answer.networkError == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN && !answer.redirectTo.empty()) {
    constexpr int kMaxRedirects = 20;
    // Twenty redirects are followed; the twenty-first turns the navigation into a REDIRECT_FAILED
    // error at the address it has reached.
    if (++navigation.redirects > kMaxRedirects) {
      answer = UrlAnswer::Error(COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED);
    } else {
      // The same navigation continues with the same id and record, and raises its starting event
      // again for the new address.
      navigation.uri = answer.redirectTo;
      navigation.redirected = true;
      if (record) record->finalUri = navigation.uri;
      ComPtr<WebViewImpl> self(this);
      Post([self, navigationId] { self->RaiseStarting(navigationId); });
      return;
    }
  }
  // Copied out because Commit may post tasks, and the in-flight slot must be empty before
  // completion is queued.
  Navigation done = navigation;
  navigation_.reset();
  // A failed load still commits: the error page shows the address.
  Commit(done);
  // A network error reports failure with that status and no HTTP status, and writes no cookies or
  // cache.
  if (answer.networkError != COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
    if (record) {
      record->result = NavigationResult::Failed;
      record->webErrorStatus = answer.networkError;
    }
    PostCompleted(navigationId, false, answer.networkError, 0);
    return;
  }
  // An explicit reportSuccess wins; otherwise success means a status below 400, so a 404 commits
  // but reports failure.
  bool success = answer.reportSuccess.value_or(answer.httpStatus < 400);
  if (record) {
    record->result = NavigationResult::Committed;
    record->httpStatus = answer.httpStatus;
  }
  const std::u16string& folder = environment_->userDataFolder();
  // Cookies are stored whatever the status, under the environment's user data folder.
  for (const auto& [name, value] : answer.setCookies) {
    WriteStoreEntry(folder, COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES, name, value);
  }
  // Only bodies of statuses below 400 are cached, one entry per final URI.
  if (answer.httpStatus < 400) {
    WriteStoreEntry(folder, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, Narrow(done.uri),
                    answer.body);
  }
  PostCompleted(navigationId, success, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, answer.httpStatus);
}

void WebViewImpl::Commit(const Navigation& navigation) {
  // Copies the history, so HistoryChanged can be raised only when the entries or the index really
  // changed.
  auto before = std::make_pair(entries_, current_);
  bool sameEntry = navigation.kind == NavigationKind::Reload ||
                   navigation.kind == NavigationKind::Back ||
                   navigation.kind == NavigationKind::Forward;
  // Reload, back and forward reuse their target entry and overwrite its URI with the one that was
  // loaded.
  if (sameEntry && navigation.historyTarget >= 0 &&
      navigation.historyTarget < static_cast<int>(entries_.size())) {
    current_ = navigation.historyTarget;
    entries_[static_cast<size_t>(current_)] = navigation.uri;
  } else {
    // Any other commit drops the entries after the current one, then appends: with [A,B,C] at 0,
    // navigating to D gives [A,D] at 1.
    entries_.resize(static_cast<size_t>(current_ + 1));
    entries_.push_back(navigation.uri);
    current_ = static_cast<int>(entries_.size()) - 1;
  }
  // Reloading an unchanged entry leaves the history equal, so no event is raised.
  if (before != std::make_pair(entries_, current_)) {
    ComPtr<WebViewImpl> self(this);
    Post([self] {
      if (!self->usable()) return;
      for (const auto& handler : self->historyChanged.Snapshot()) {
        if (!self->usable()) return;
        handler->Invoke(self.Get(), nullptr);
      }
    });
  }
}

// Queued as its own task, so completion always follows the commit and any HistoryChanged queued
// before it.
void WebViewImpl::PostCompleted(UINT64 navigationId, bool success,
                                COREWEBVIEW2_WEB_ERROR_STATUS status, int httpStatus) {
  ComPtr<WebViewImpl> self(this);
  Post([self, navigationId, success, status, httpStatus] {
    // A view closed before the task runs raises nothing.
    if (!self->usable()) return;
    auto args = Make<NavigationCompletedArgs>(success, status, navigationId, httpStatus);
    for (const auto& handler : self->navigationCompleted.Snapshot()) {
      if (!self->usable()) return;
      handler->Invoke(self.Get(), args.Get());
    }
  });
}

void WebViewImpl::CloseFromController() {
  if (closed_) return;
  // Closing ends the navigation in flight without a completion event; its record is still marked
  // superseded.
  Supersede(false);
  closed_ = true;
  controller_ = nullptr;
  // Handlers go with the view, so what they hold is released now.
  ClearHandlers();
}

// --- Controller
// ------------------------------------------------------------------------------------

ControllerImpl::ControllerImpl(ComPtr<EnvironmentImpl> environment, HWND parent, size_t record,
                               uint64_t generation)
    : Controller(parent), record_(record), generation_(generation) {
  // The web view gets the next id of this generation and a raw back pointer to this controller.
  webView_ = Make<WebViewImpl>(NextWebViewId(), std::move(environment), this, generation);
  if (ControllerRecord* r = Record()) {
    r->webView = webView_->id();
    r->visible = visible();
    r->bounds = bounds();
  }
}

// A controller released without Close is closed here.
ControllerImpl::~ControllerImpl() {
  // Letting go of a controller without closing it closes it.
  CloseNow();
}

bool ControllerImpl::OffersInterface(REFIID riid) {
  if (riid == IID_ICoreWebView2Controller2) return IsOffered(OptionalInterface::Controller2);
  return true;
}

// Looked up by index in each call, because the journal's vector may move as records are added.
ControllerRecord* ControllerImpl::Record() {
  Journal* journal = JournalFor(generation_);
  return journal ? &journal->controllers[record_] : nullptr;
}

void ControllerImpl::Closed() {
  if (ControllerRecord* r = Record()) r->closed = true;
  webView_->CloseFromController();
}

// The journal's visible flag is cleared only for a controller that is still open.
void ControllerImpl::BrowserProcessExited() {
  MarkHidden();
  if (ControllerRecord* r = Record(); r && !closed()) r->visible = false;
}

// Mirrors each property change into this controller's journal record while its generation is
// current.
void ControllerImpl::Changed(Property what) {
  ControllerRecord* r = Record();
  if (!r) return;
  switch (what) {
    case Property::Visibility:
      r->visible = visible();
      break;
    case Property::Bounds:
      r->bounds = bounds();
      break;
    case Property::Background:
      r->defaultBackgroundColor = background();
      break;
    case Property::ParentWindow:
      r->parent = parent();
      break;
    // Zoom changes leave the journal untouched.
    case Property::Zoom:
      break;  // not journalled
  }
}

// Only a live window handle is accepted as a new parent.
HRESULT ControllerImpl::AcceptParent(HWND parent) {
  if (!parent || !IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  return S_OK;
}

// Counts parent-moved notifications in the journal.
void ControllerImpl::ParentMoved() {
  if (ControllerRecord* r = Record()) ++r->parentPositionNotifications;
}

// --- Creation
// ------------------------------------------------------------------------------------------

void CompleteControllerCreation(
    ComPtr<EnvironmentImpl> environment, HWND parent,
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler, size_t record,
    uint64_t generation, HRESULT result) {
  // A completion from an older generation does nothing, and the handler is never invoked.
  Journal* journal = JournalFor(generation);
  if (!journal) return;
  // A creation under way when the browser process exited never completes
  // with a controller.
  if (SUCCEEDED(result) && environment->browserExited()) result = kInvalidState;
  // Failures mark the record complete and hand the handler a null controller.
  if (FAILED(result)) {
    journal->controllers[record].result = result;
    journal->controllers[record].completed = true;
    handler->Invoke(result, nullptr);
    return;
  }
  // Delivered even when the parent window has gone meanwhile: the host must
  // close a controller it no longer wants.
  auto controller = Make<ControllerImpl>(std::move(environment), parent, record, generation);
  journal->controllers[record].result = S_OK;
  journal->controllers[record].completed = true;
  handler->Invoke(S_OK, controller.Get());
}

}  // namespace platform::webview2
