// The web view: WebKit's loads raised as the host's navigation events.
#include "platform/webview2/webkit/web_view.h"

#include <dlfcn.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <set>

namespace platform::webview2::webkit {
namespace {

constexpr char kOwnerKey[] = "corventa-web-view";
constexpr char kDocumentKey[] = "corventa-document";

int NextDocument() {
  static int next = 0;
  return ++next;
}

int DocumentOf(WebKitBackForwardListItem* item) {
  return item ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kDocumentKey)) : 0;
}

constexpr char kPermissionFrameMessage[] = "corventa-permission-frame";
constexpr char kTopHeldMessage[] = "corventa-top-document-held";
constexpr char kTopFormMessage[] = "corventa-top-form";

// Tells the page-process side what became of the form it announced for the
// top frame: the address the host allowed, or "" (then it was stopped).
void AnswerTopForm(WebKitUserMessage* announced, const std::string& allowed) {
  webkit_user_message_send_reply(
      announced, webkit_user_message_new(kTopFormMessage, g_variant_new_string(allowed.c_str())));
  g_object_unref(announced);
}

// WebKit loads the page-process side (bin/webkit-pages, next to this module)
// into every web process of a context; it must be named before the first.
void InstallPageExtension(WebKitWebContext* context) {
  static std::set<WebKitWebContext*> installed;
  if (!installed.insert(context).second) return;
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&InstallPageExtension), &self) || !self.dli_fname) return;
  gchar* folder = g_path_get_dirname(self.dli_fname);
  gchar* pages = g_build_filename(folder, "webkit-pages", nullptr);
  gchar* library = g_build_filename(pages, "corventa_webkit_pages.so", nullptr);
  if (!g_file_test(library, G_FILE_TEST_EXISTS)) {
    g_printerr(
        "corventa webkit: %s is missing: permission requests of frames cannot be told "
        "apart and are denied\n",
        library);
  }
  webkit_web_context_set_web_extensions_directory(context, pages);
  g_free(library);
  g_free(pages);
  g_free(folder);
}

// The address without its fragment.
std::string WithoutFragment(const std::string& uri) {
  return uri.substr(0, uri.find('#'));
}

UINT64 NextNavigationId() {
  static UINT64 next = 0;
  return ++next;
}

std::set<WebViewImpl*>& LiveViews() {
  static std::set<WebViewImpl*> views;
  return views;
}

COREWEBVIEW2_WEB_ERROR_STATUS StatusFor(const GError* error) {
  if (!error) return COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED;
      case G_IO_ERROR_TIMED_OUT:
        return COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT;
      case G_IO_ERROR_CONNECTION_CLOSED:
        return COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET;
      default:
        return COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED;
    }
  }
  if (error->domain == G_TLS_ERROR) return COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    return COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  }
  return COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED;
}

// Errors WebKit reports for loads it dropped on our request (a stop, an
// ignored decision, a load that became a download): their completion is
// raised where they were dropped.
bool IsOwnStop(const GError* error) {
  if (!error) return false;
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    return true;
  }
  return error->domain == WEBKIT_POLICY_ERROR &&
         (error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE ||
          error->code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT);
}

bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

}  // namespace

WebViewImpl* WebViewFor(WebKitWebView* view) {
  if (!view) return nullptr;
  auto* owner = static_cast<WebViewImpl*>(g_object_get_data(G_OBJECT(view), kOwnerKey));
  return owner && LiveViews().count(owner) ? owner : nullptr;
}

std::vector<WebKitWebView*> ViewsOfContext(WebKitWebContext* context) {
  std::vector<WebKitWebView*> views;
  for (WebViewImpl* view : LiveViews()) {
    if (!view->closed() && view->view() && view->environment()->context() == context) {
      views.push_back(view->view());
    }
  }
  return views;
}

bool IsLiveWebView(ICoreWebView2* webView) {
  for (WebViewImpl* view : LiveViews()) {
    if (static_cast<ICoreWebView2*>(view) == webView) return true;
  }
  return false;
}

WebViewImpl::WebViewImpl(ComPtr<EnvironmentImpl> environment, ControllerImpl* controller)
    : environment_(std::move(environment)), controller_(controller) {
  settings_ = Make<WebViewSettings>([this](const SettingsValues&) { ApplySettings(); });
  LiveViews().insert(this);
  InstallPageExtension(environment_->context());
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", environment_->context(), nullptr));
  Attach(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

WebViewImpl::~WebViewImpl() {
  Close();
  settings_->Detach();  // the host may hold it longer
  LiveViews().erase(this);
}

void WebViewImpl::Attach(WebKitWebView* view) {
  view_ = view;
  g_object_set_data(G_OBJECT(view_), kOwnerKey, this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedTls), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "close", G_CALLBACK(OnClose), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(OnPermission), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(OnResponsiveChanged),
                   this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(OnUriChanged), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(view_, "submit-form", G_CALLBACK(OnSubmitForm), this);
  g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed",
                   G_CALLBACK(OnHistoryChanged), this);
  ApplySettings();
}

void WebViewImpl::Detach() {
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
  if (topForm_) AnswerTopForm(std::exchange(topForm_, nullptr), "");
  if (heldResponse_) {
    webkit_policy_decision_ignore(heldResponse_);
    g_object_unref(heldResponse_);
    heldResponse_ = nullptr;
  }
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
  view_ = nullptr;
}

void WebViewImpl::ApplySettings() {
  if (view_) ApplySettingsTo(settings_->values(), view_);
}

void WebViewImpl::Close() {
  if (closed_) return;
  closed_ = true;
  controller_ = nullptr;
  navigation_.reset();
  Detach();
  // Handlers go with the view, so what they hold is released now.
  ClearHandlers();
}

void WebViewImpl::Adopt(WebKitWebView* parked, WebKitPolicyDecision* firstLoad,
                        bool userInitiated) {
  if (closed_ || !pristine_) {
    if (firstLoad) webkit_policy_decision_ignore(firstLoad);
    return;
  }
  pristine_ = false;
  Detach();
  Attach(WEBKIT_WEB_VIEW(g_object_ref(parked)));
  if (controller_) controller_->Place(view_);
  if (firstLoad) {
    // The host decided about the window, with the request's gesture; the
    // load itself goes through the rules like any page-started one.
    lastAllowedGesture_ = userInitiated;
    DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(firstLoad));
  }
}

// --- Host calls ---------------------------------------------------------------------

HRESULT WebViewImpl::get_Source(LPWSTR* uri) {
  if (!uri) return E_POINTER;
  *uri = nullptr;
  if (closed_) return kInvalidState;
  return CopyOut(source_, uri);
}

HRESULT WebViewImpl::Navigate(LPCWSTR uri) {
  if (closed_) return kInvalidState;
  std::u16string target = FromWide(uri);
  std::string text = Utf8(target);
  if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr)) return E_INVALIDARG;
  const char* shown = webkit_web_view_get_uri(view_);
  bool sameDocument = text.find('#') != std::string::npos && shown && Settled() &&
                      WithoutFragment(text) == WithoutFragment(shown);
  BeginHostNavigation(
      target, [text](WebKitWebView* view) { webkit_web_view_load_uri(view, text.c_str()); },
      sameDocument);
  return S_OK;
}

HRESULT WebViewImpl::Reload() {
  if (closed_) return kInvalidState;
  if (reloadUri_.empty()) return S_OK;  // nothing loaded yet
  std::string text = Utf8(reloadUri_);
  BeginHostNavigation(reloadUri_, [text](WebKitWebView* view) {
    // After a failure WebKit still shows the page before it: load the
    // address that failed instead.
    const gchar* shown = webkit_web_view_get_uri(view);
    if (shown && text == shown) {
      webkit_web_view_reload(view);
    } else {
      webkit_web_view_load_uri(view, text.c_str());
    }
  });
  return S_OK;
}

HRESULT WebViewImpl::Stop() {
  if (closed_) return kInvalidState;
  Supersede();
  webkit_web_view_stop_loading(view_);
  return S_OK;
}

HRESULT WebViewImpl::GoBack() {
  if (closed_) return kInvalidState;
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view_));
  if (!item) return S_OK;  // no history: nothing happens
  BeginHostNavigation(
      Utf16(webkit_back_forward_list_item_get_uri(item)),
      [](WebKitWebView* view) { webkit_web_view_go_back(view); }, OfShownDocument(item));
  return S_OK;
}

HRESULT WebViewImpl::GoForward() {
  if (closed_) return kInvalidState;
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(view_));
  if (!item) return S_OK;
  BeginHostNavigation(
      Utf16(webkit_back_forward_list_item_get_uri(item)),
      [](WebKitWebView* view) { webkit_web_view_go_forward(view); }, OfShownDocument(item));
  return S_OK;
}

HRESULT WebViewImpl::get_CanGoBack(BOOL* canGoBack) {
  if (!canGoBack) return E_POINTER;
  *canGoBack = FALSE;
  if (closed_) return kInvalidState;
  *canGoBack = webkit_web_view_can_go_back(view_);
  return S_OK;
}

HRESULT WebViewImpl::get_CanGoForward(BOOL* canGoForward) {
  if (!canGoForward) return E_POINTER;
  *canGoForward = FALSE;
  if (closed_) return kInvalidState;
  *canGoForward = webkit_web_view_can_go_forward(view_);
  return S_OK;
}

HRESULT WebViewImpl::get_DocumentTitle(LPWSTR* title) {
  if (closed_) return kInvalidState;
  return CopyOut(Utf16(webkit_web_view_get_title(view_)), title);
}

HRESULT WebViewImpl::get_BrowserProcessId(UINT32* value) {
  if (!value) return E_POINTER;
  // WebView2's browser process is the one that owns the profile and starts
  // and ends the page and network processes; in WebKit that is the process
  // the web view lives in (WebKit's "UI process"), which is ours. The web
  // processes are not it: a page may get a new one at any navigation, and
  // one ending is a failed page (ProcessFailed), not a browser gone.
  *value = static_cast<UINT32>(getpid());
  return S_OK;
}

ComPtr<ICoreWebView2Profile> WebViewImpl::NewProfile() { return MakeProfile(environment_.Get()); }

// --- Navigation events ------------------------------------------------------------------

bool WebViewImpl::Settled() const {
  return !provisional_ && !hostLoad_.loading() && (!navigation_ || navigation_->allowed());
}

bool WebViewImpl::OfShownDocument(WebKitBackForwardListItem* item) const {
  if (!Settled()) return false;
  WebKitBackForwardListItem* current =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_));
  return DocumentOf(item) != 0 && DocumentOf(item) == DocumentOf(current);
}

void WebViewImpl::TagCurrentEntry(int document) {
  WebKitBackForwardListItem* current =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_));
  if (current) g_object_set_data(G_OBJECT(current), kDocumentKey, GINT_TO_POINTER(document));
}

void WebViewImpl::BeginHostNavigation(const std::u16string& uri,
                                      std::function<void(WebKitWebView*)> load, bool sameDocument) {
  Supersede();
  pristine_ = false;
  if (sameDocument) {
    // Only the address changes: the host hears of it through Source and
    // the history, never through NavigationStarting.
    // WebKit names the address at once; the move itself (and a decision
    // for a fragment) follows.
    load(view_);
    hostLoad_.Expect(HostLoad::State::kSameDocument, {Utf8(uri)});
    return;
  }
  Navigation navigation;
  navigation.id = NextNavigationId();
  navigation.uri = uri;
  navigation.origin = Origin::Host;
  navigation_ = navigation;
  ComPtr<WebViewImpl> self(this);
  UINT64 id = navigation.id;
  Post([self, id, load] {
    self->RaiseStarting(id, [self, load](bool allowed) {
      if (!allowed || self->closed_) return;
      std::vector<std::string> names{Utf8(self->navigation_->uri)};
      self->hostLoad_.Expect(HostLoad::State::kAwaitingDecision, names);
      load(self->view_);
      // WebKit names a load it was asked for by its own spelling of the
      // address (a "/" added, say).
      if (const char* pending = webkit_web_view_get_uri(self->view_)) names.push_back(pending);
      self->hostLoad_.Expect(HostLoad::State::kAwaitingDecision, names);
    });
  });
}

void WebViewImpl::RestoreRefusedPage() {
  // Back to the entry of the page left when it is the one before (WebKit
  // brings the document back as it was when it kept it in its back-forward
  // cache); otherwise (the blank document replaced the entry) the page is
  // loaded again.
  if (source_ == u"about:blank") return;  // nothing was shown before it
  WebKitBackForwardListItem* back =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view_));
  bool goBack = back && Utf16(webkit_back_forward_list_item_get_uri(back)) == source_;
  Supersede();
  Navigation restore;
  restore.id = NextNavigationId();
  restore.uri = source_;
  restore.origin = Origin::Restore;
  restore.answer = Answer::Unasked;
  navigation_ = restore;
  std::string text = Utf8(source_);
  std::vector<std::string> names{text};
  hostLoad_.Expect(HostLoad::State::kAwaitingDecision, names);
  if (goBack) {
    webkit_web_view_go_back(view_);
  } else {
    webkit_web_view_load_uri(view_, text.c_str());
  }
  if (const char* pending = webkit_web_view_get_uri(view_)) names.push_back(pending);
  hostLoad_.Expect(HostLoad::State::kAwaitingDecision, names);
}

void WebViewImpl::Supersede() {
  hostLoad_.Drop();
  if (heldResponse_) {
    webkit_policy_decision_ignore(heldResponse_);
    g_object_unref(heldResponse_);
    heldResponse_ = nullptr;
  }
  if (!navigation_) return;
  Navigation old = *navigation_;
  navigation_.reset();
  if (old.announced()) {
    RaiseCompleted(old.id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
  }
}

void WebViewImpl::RaiseStarting(UINT64 id, std::function<void(bool)> then) {
  if (closed_ || !IsCurrent(id)) return;
  navigation_->answer = Answer::Asking;
  Navigation navigation = *navigation_;
  auto args = MakeNavigationStartingArgs(navigation.uri, navigation.userInitiated,
                                         navigation.redirected, id);
  ComPtr<WebViewImpl> self(this);  // a handler may drop the last reference
  for (const auto& handler : navigationStarting.Snapshot()) {
    if (closed_) return;
    handler->Invoke(this, args.Get());
  }
  // A handler may have started a newer navigation or closed the view.
  if (closed_ || !IsCurrent(id)) return;
  if (Cancelled(args.Get())) {
    navigation_.reset();
    RaiseCompleted(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
    then(false);
    return;
  }
  navigation_->answer = Answer::Allowed;
  then(true);
}

void WebViewImpl::RaiseCompleted(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                 int httpStatus) {
  ComPtr<WebViewImpl> self(this);
  Post([self, id, success, status, httpStatus] {
    if (self->closed_) return;
    auto args = MakeNavigationCompletedArgs(success, status, id, httpStatus);
    for (const auto& handler : self->navigationCompleted.Snapshot()) {
      if (self->closed_) return;
      handler->Invoke(self.Get(), args.Get());
    }
  });
}

void WebViewImpl::RaiseFrameStarting(const std::u16string& uri, bool userInitiated,
                                     std::function<void(bool)> then) {
  ComPtr<WebViewImpl> self(this);
  Post([self, uri, userInitiated, then] {
    if (self->closed_) {
      then(false);
      return;
    }
    auto args = MakeNavigationStartingArgs(uri, userInitiated, false, NextNavigationId());
    for (const auto& handler : self->frameNavigationStarting.Snapshot()) {
      if (self->closed_) break;
      handler->Invoke(self.Get(), args.Get());
    }
    then(!self->closed_ && !Cancelled(args.Get()));
  });
}

void WebViewImpl::RaiseHistoryChanged() {
  ComPtr<WebViewImpl> self(this);
  Post([self] {
    for (const auto& handler : self->historyChanged.Snapshot()) {
      if (self->closed_) return;
      handler->Invoke(self.Get(), nullptr);
    }
  });
}

gboolean WebViewImpl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      self->DecideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      break;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Decided in `create`, which follows with the same action.
      webkit_policy_decision_use(decision);
      break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      self->DecideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      break;
  }
  return TRUE;
}

void WebViewImpl::DecideNavigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::u16string uri = Utf16(webkit_uri_request_get_uri(request));
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  bool redirect = webkit_navigation_action_is_redirect(action);
  auto* held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
  ComPtr<WebViewImpl> self(this);

  if (!redirect && hostLoad_.TakeDropped(Utf8(uri))) {
    // The host's load that a newer navigation replaced.
    webkit_policy_decision_ignore(held);
    g_object_unref(held);
    return;
  }
  if (!redirect && hostLoad_.TakeDecision(Utf8(uri))) {
    // The load the host started and NavigationStarting already allowed.
    webkit_policy_decision_use(held);
    g_object_unref(held);
    return;
  }
  if (redirect && provisional_ && navigation_) {
    // The top frame's load is being redirected: the view's own rule decides.
    // A page-started one is still the person's if they started it.
    if (!navigation_->viewLoads() && !navigation_->announced()) {
      navigation_->userInitiated = navigation_->startGesture || gesture;
    }
    navigation_->uri = uri;
    navigation_->redirected = true;
    // The new address needs the host's answer (again, if it heard of the load).
    navigation_->answer = navigation_->announced() ? Answer::Asking : Answer::NotAsked;
    UINT64 id = navigation_->id;
    Post([self, id, held] {
      bool decided = false;
      self->RaiseStarting(id, [self, held, &decided](bool allowed) {
        decided = true;
        if (allowed) {
          webkit_policy_decision_use(held);
        } else {
          webkit_policy_decision_ignore(held);
          if (!self->closed_) webkit_web_view_stop_loading(self->view_);
        }
      });
      // Superseded or closed meanwhile: the load is not wanted any more.
      if (!decided) webkit_policy_decision_ignore(held);
      g_object_unref(held);
    });
    return;
  }
  WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  if (!redirect && (type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                    type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED)) {
    // Perhaps the top frame's: if so, the page-process side says so before
    // WebKit goes on with the submission (see OnSubmitForm).
    lastFormUri_ = uri;
    lastFormGesture_ = gesture;
  }
  DecideByFrameRule(held, uri, gesture);
}

void WebViewImpl::DecideByFrameRule(WebKitPolicyDecision* held, const std::u16string& uri,
                                    bool gesture) {
  // Started by a page, in some frame: the frame rule first.
  ComPtr<WebViewImpl> self(this);
  RaiseFrameStarting(uri, gesture, [self, held, uri, gesture](bool allowed) {
    if (allowed) {
      self->lastAllowedUri_ = uri;
      self->lastAllowedGesture_ = gesture;
      webkit_policy_decision_use(held);
    } else {
      webkit_policy_decision_ignore(held);
      if (gesture && !self->closed_) {
        // Perhaps the top frame's link: the host may hand it to the default
        // browser. Nothing loads whatever it answers, since no frame may.
        UINT64 id = NextNavigationId();
        auto args = MakeNavigationStartingArgs(uri, true, false, id);
        for (const auto& handler : self->navigationStarting.Snapshot()) {
          if (self->closed_) break;
          handler->Invoke(self.Get(), args.Get());
        }
        self->RaiseCompleted(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
      }
    }
    g_object_unref(held);
  });
}

void WebViewImpl::DecideResponse(WebKitResponsePolicyDecision* decision) {
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  // An error answer is never a file to save, whatever its type (an empty
  // 403 of a proxy has none): it is shown, and completes with its status.
  bool failed = webkit_uri_response_get_status_code(response) >= 400;
  bool download = !failed && (!webkit_response_policy_decision_is_mime_type_supported(decision) ||
                              IsAttachment(response));
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    if (download) {
      webkit_policy_decision_download(policy);
    } else {
      webkit_policy_decision_use(policy);
    }
    return;
  }
  if (download) {
    // A link to a file: no page loads, so the host sees only the download
    // (a page-started load never reached NavigationStarting).
    if (navigation_ && !navigation_->announced()) navigation_.reset();
    webkit_policy_decision_download(policy);
    return;
  }
  if (!navigation_) {
    webkit_policy_decision_use(policy);
    return;
  }
  navigation_->httpStatus = static_cast<int>(webkit_uri_response_get_status_code(response));
  if (navigation_->allowed()) {
    webkit_policy_decision_use(policy);
    return;
  }
  // The top frame's document: hold it until the host has decided.
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  if (request) navigation_->uri = Utf16(webkit_uri_request_get_uri(request));
  if (!navigation_->viewLoads() && !navigation_->redirected) {
    navigation_->userInitiated = IsGestureOf(navigation_->uri);
  }
  if (heldResponse_) {
    webkit_policy_decision_ignore(heldResponse_);
    g_object_unref(heldResponse_);
  }
  heldResponse_ = WEBKIT_POLICY_DECISION(g_object_ref(policy));
  ComPtr<WebViewImpl> self(this);
  UINT64 id = navigation_->id;
  Post([self, id] {
    self->RaiseStarting(id, [self](bool allowed) {
      WebKitPolicyDecision* held = std::exchange(self->heldResponse_, nullptr);
      if (!held) return;
      if (allowed) {
        webkit_policy_decision_use(held);
      } else {
        webkit_policy_decision_ignore(held);
        if (!self->closed_) webkit_web_view_stop_loading(self->view_);
      }
      g_object_unref(held);
    });
  });
}

void WebViewImpl::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  std::u16string uri = Utf16(webkit_web_view_get_uri(view));
  switch (event) {
    case WEBKIT_LOAD_STARTED: {
      self->provisional_ = true;
      int load = ++self->loads_;
      if (self->hostLoad_.TakeStart() && self->navigation_ && self->navigation_->viewLoads()) {
        self->navigation_->load = load;
        return;
      }
      if (self->navigation_ && self->navigation_->formSubmission && self->navigation_->allowed() &&
          self->navigation_->load == 0) {
        // The top frame's form submission the host allowed before it went on.
        self->navigation_->load = load;
        self->pristine_ = false;
        return;
      }
      // Started by a page: NavigationStarting waits for its response.
      self->Supersede();
      self->pristine_ = false;
      Navigation navigation;
      navigation.id = NextNavigationId();
      navigation.uri = uri;
      // WebKit still names the page being left here; the address, and the
      // gesture that goes with it, are known once the request is answered
      // (or fails).
      navigation.load = load;
      // The frame rule let this load through just before it started.
      navigation.startGesture = self->lastAllowedGesture_;
      self->navigation_ = navigation;
      return;
    }
    case WEBKIT_LOAD_REDIRECTED:
      return;
    case WEBKIT_LOAD_COMMITTED: {
      self->provisional_ = false;
      self->document_ = NextDocument();
      self->TagCurrentEntry(self->document_);
      if (!self->navigation_ || self->navigation_->load != self->loads_) return;
      if (!self->navigation_->allowed()) {
        // A document without a response to hold (about:blank): it committed
        // before the host could be asked. Asked now, about the address that
        // committed (the load was still named by the page it left);
        // refused, the page it replaced comes back and Source stays that
        // page.
        ComPtr<WebViewImpl> keep(self);
        self->navigation_->uri = uri;
        if (!self->navigation_->viewLoads() && !self->navigation_->redirected) {
          self->navigation_->userInitiated = self->IsGestureOf(uri);
        }
        UINT64 id = self->navigation_->id;
        Post([keep, id, uri] {
          keep->RaiseStarting(id, [keep, uri](bool allowed) {
            if (allowed) {
              keep->source_ = uri;
              keep->reloadUri_ = uri;
            } else if (!keep->closed_) {
              webkit_web_view_stop_loading(keep->view_);
              keep->RestoreRefusedPage();
            }
          });
        });
        return;
      }
      self->source_ = uri;
      self->reloadUri_ = uri;
      return;
    }
    case WEBKIT_LOAD_FINISHED: {
      if (!self->navigation_ || self->navigation_->load != self->loads_) return;
      if (!self->navigation_->allowed()) {
        // Still waiting for the host (see COMMITTED): it completes when the
        // host has answered.
        ComPtr<WebViewImpl> keep(self);
        UINT64 id = self->navigation_->id;
        Post([keep, id] {
          if (!keep->IsCurrent(id) || !keep->navigation_->allowed()) return;
          keep->navigation_.reset();
          keep->RaiseCompleted(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0);
        });
        return;
      }
      Navigation done = *self->navigation_;
      self->navigation_.reset();
      if (done.origin == Origin::Restore) return;  // the host never heard it start
      bool success = done.httpStatus == 0 || done.httpStatus < 400;
      self->RaiseCompleted(done.id, success, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
                           done.httpStatus);
      return;
    }
  }
}

gboolean WebViewImpl::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri,
                                   GError* error, gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  // The host shows its own panel: WebKit's error page never loads.
  if (!self->navigation_ || self->navigation_->load != self->loads_ ||
      self->navigation_->load == 0) {
    return TRUE;
  }
  self->provisional_ = false;
  Navigation failed = *self->navigation_;
  self->navigation_.reset();
  if (!failed.heldUri.empty()) {
    self->AskAboutHeldLoad(failed);
    return TRUE;
  }
  if (IsOwnStop(error)) {
    // Stopped for the host, superseded, or turned into a download: the host
    // heard of it only if it saw it start.
    if (failed.announced() && failed.allowed()) {
      self->RaiseCompleted(failed.id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
    }
    return TRUE;
  }
  self->reloadUri_ = Utf16(failingUri);
  COREWEBVIEW2_WEB_ERROR_STATUS status = StatusFor(error);
  if (failed.announced()) {
    self->RaiseCompleted(failed.id, false, status, 0);
    return TRUE;
  }
  // A page-started load that failed before its response: the host hears of
  // its start and its failure together.
  failed.uri = Utf16(failingUri);
  failed.userInitiated = self->IsGestureOf(failed.uri);
  ComPtr<WebViewImpl> keep(self);
  self->navigation_ = failed;
  Post([keep, failed, status] {
    keep->RaiseStarting(failed.id, [keep, failed, status](bool allowed) {
      if (!allowed) return;
      keep->navigation_.reset();
      keep->RaiseCompleted(failed.id, false, status, 0);
    });
  });
  return TRUE;
}

gboolean WebViewImpl::OnSubmitForm(WebKitWebView*, WebKitFormSubmissionRequest* request,
                                   gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  // A frame's own form goes on at once (WebKit submits it once the request
  // is let go).
  if (!self->topForm_) return FALSE;
  self->DecideTopForm(request, std::exchange(self->topForm_, nullptr));
  return TRUE;
}

void WebViewImpl::DecideTopForm(WebKitFormSubmissionRequest* request,
                                WebKitUserMessage* announced) {
  // The frame rule already let the submission through; the view's own rule
  // decides now, before anything is requested.
  Supersede();
  pristine_ = false;
  Navigation navigation;
  navigation.id = NextNavigationId();
  navigation.uri = lastFormUri_;
  navigation.userInitiated = lastFormGesture_;
  navigation.startGesture = lastFormGesture_;
  navigation.formSubmission = true;
  navigation_ = navigation;
  g_object_ref(request);
  ComPtr<WebViewImpl> self(this);
  Post([self, id = navigation.id, request, announced, loads = loads_] {
    bool decided = false;
    self->RaiseStarting(id, [self, request, announced, &decided](bool allowed) {
      decided = true;
      if (allowed && !self->closed_) {
        AnswerTopForm(announced, Utf8(self->navigation_->uri));
        webkit_form_submission_request_submit(request);
      } else {
        AnswerTopForm(announced, "");
        // Stopped while WebKit waits: the submission finds nothing to go on
        // with once it is let go.
        if (!self->closed_) webkit_web_view_stop_loading(self->view_);
      }
    });
    if (!decided) {
      // Superseded or closed meanwhile: not wanted any more. Unless WebKit
      // already started another load of the top frame in its place, it is
      // stopped before the host's newer load reaches WebKit.
      AnswerTopForm(announced, "");
      if (!self->closed_ && self->loads_ == loads) webkit_web_view_stop_loading(self->view_);
    }
    g_object_unref(request);
  });
}

void WebViewImpl::AskAboutHeldLoad(Navigation held) {
  // Nothing was requested: the host hears of the navigation now, with the
  // gesture that started it, and the view loads it itself if allowed.
  held.uri = std::exchange(held.heldUri, u"");
  held.userInitiated = held.startGesture || IsGestureOf(held.uri);
  held.load = 0;
  navigation_ = held;
  ComPtr<WebViewImpl> self(this);
  Post([self, id = held.id] {
    self->RaiseStarting(id, [self, id](bool allowed) {
      if (!allowed || self->closed_) return;
      if (self->navigation_->heldBody) {
        // What the page meant to send is gone: the navigation fails, and
        // the page it was sent from stays.
        g_printerr(
            "corventa webkit: a top-frame load with a body was allowed after its request was "
            "held; the body cannot be sent again\n");
        self->navigation_.reset();
        self->RaiseCompleted(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
        return;
      }
      self->navigation_->origin = Origin::Host;
      std::string text = Utf8(self->navigation_->uri);
      std::vector<std::string> names{text};
      self->hostLoad_.Expect(HostLoad::State::kAwaitingDecision, names);
      webkit_web_view_load_uri(self->view_, text.c_str());
      if (const char* pending = webkit_web_view_get_uri(self->view_)) names.push_back(pending);
      self->hostLoad_.Expect(HostLoad::State::kAwaitingDecision, names);
    });
  });
}

gboolean WebViewImpl::OnLoadFailedTls(WebKitWebView* view, gchar* failingUri, GTlsCertificate*,
                                      GTlsCertificateFlags, gpointer data) {
  GError error{G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, const_cast<gchar*>("certificate")};
  return OnLoadFailed(view, WEBKIT_LOAD_STARTED, failingUri, &error, data);
}

void WebViewImpl::OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem* added,
                                   gpointer, gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  // An entry added between loads is one the document shown pushed.
  if (added && !self->provisional_ && self->document_) {
    g_object_set_data(G_OBJECT(added), kDocumentKey, GINT_TO_POINTER(self->document_));
  }
  self->RaiseHistoryChanged();
}

// A move within the document shown (pushState, a fragment, Back to an entry
// the page pushed): no load follows, only the address changes.
void WebViewImpl::OnUriChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // While a load is on its way WebKit names the address it loads.
  // A dying web process leaves no address: Source stays the last page.
  if (!uri || !*uri || !self->Settled()) return;
  self->hostLoad_.AddressChanged(uri);
  if (self->document_) self->TagCurrentEntry(self->document_);
  std::u16string moved = Utf16(uri);
  if (moved == self->source_) return;  // back to the page shown after a failure
  self->source_ = moved;
  self->reloadUri_ = moved;
}

gboolean WebViewImpl::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  GVariant* body = webkit_user_message_get_parameters(message);
  if (g_strcmp0(webkit_user_message_get_name(message), kTopHeldMessage) == 0) {
    // The page's top-frame load in flight was held back before its request;
    // its failure follows.
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)")) && self->navigation_ &&
        !self->navigation_->viewLoads() && self->provisional_) {
      const char* uri = nullptr;
      const char* method = nullptr;
      g_variant_get(body, "(&s&s)", &uri, &method);
      self->navigation_->heldUri = Utf16(uri);
      self->navigation_->heldBody = g_strcmp0(method, "GET") != 0;
    }
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kTopFormMessage) == 0) {
    // The form submission WebKit asks about next is the top frame's.
    if (self->topForm_) AnswerTopForm(self->topForm_, "");
    self->topForm_ = WEBKIT_USER_MESSAGE(g_object_ref(message));
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kPermissionFrameMessage) != 0) return FALSE;
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) return TRUE;
  const char* uri = nullptr;
  const char* kind = nullptr;
  g_variant_get(body, "(&s&s)", &uri, &kind);
  auto& asks = self->permissionAsks_;
  // Calls that WebKit answered without asking leave theirs behind.
  if (asks.size() >= 16) asks.erase(asks.begin());
  asks.emplace_back(kind, uri);
  return TRUE;
}

std::u16string WebViewImpl::TakeAskingFrame(const std::string& kind) {
  // The oldest announcement of this kind is this request's, unless frames of
  // more than one address asked meanwhile: then it cannot be told which
  // frame this is, and no address is named (the host denies).
  auto& asks = permissionAsks_;
  auto oldest = std::find_if(asks.begin(), asks.end(), [&](auto& a) { return a.first == kind; });
  if (oldest == asks.end()) return u"";
  std::string uri = oldest->second;
  bool mixed = std::any_of(asks.begin(), asks.end(),
                           [&](auto& a) { return a.first == kind && a.second != uri; });
  asks.erase(oldest);
  return mixed ? u"" : Utf16(uri.c_str());
}

}  // namespace platform::webview2::webkit
