// The web view and controller on a WebKitWebView, and the environment that
// makes them. Internal to the module.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview2/webkit/host_load.h"
#include "platform/webview2/core/controller.h"
#include "platform/webview2/core/settings.h"
#include "platform/webview2/core/web_view.h"
#include "platform/webview2/webkit/internal.h"

namespace platform::webview2::webkit {

class ControllerImpl;

class EnvironmentImpl : public RuntimeClass<ICoreWebView2Environment> {
 public:
  EnvironmentImpl(std::string folder, std::u16string userDataFolder, std::u16string version,
                  WebKitWebContext* context);

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override;

  WebKitWebContext* context() const { return context_; }
  const std::u16string& userDataFolder() const { return userDataFolder_; }
  const std::string& folder() const { return folder_; }

 private:
  ~EnvironmentImpl() override;
  std::string folder_;
  std::u16string userDataFolder_;
  std::u16string version_;
  WebKitWebContext* context_;  // a reference held
};

// Navigation as the host sees it. WebKit asks for a policy decision per
// navigation without saying which frame it is for, so:
//  - loads the host starts (Navigate, Reload, GoBack, GoForward) are the top
//    frame's: NavigationStarting is raised first and WebKit is only asked to
//    load once no handler cancelled; then exactly WebKit's decision for that
//    load is let through (see HostLoad);
//  - a host navigation within the document shown (a fragment of it, or a
//    history entry the page pushed) raises nothing, as with the browser
//    control: no load follows, only Source and the history change;
//  - every navigation a page starts is held and checked against the frame
//    rule first (FrameNavigationStarting), since what a frame may load is a
//    superset of what the top frame may; refused, it is ignored, never
//    requested (with a user gesture NavigationStarting is raised too, so
//    that a link the host hands to the default browser still gets there);
//  - allowed, it goes ahead, and once its response shows it is the top
//    frame's document, the response is held while NavigationStarting is
//    raised; a cancel stops the load before anything commits.
//  - a form submitted to the top frame never gets that far either: the
//    page-process side says the submission is the top frame's, WebKit waits
//    for the view before it goes on with it (`submit-form`), and the view
//    asks the host first; refused, the submission is stopped, and nothing is
//    requested;
//  - a page-started GET of the top frame to another origin, or any other
//    page-started load of the top frame that sends a body, never gets that
//    far: the page-process side holds its request back, and the host is
//    asked before the view loads it itself (a body cannot be sent again:
//    allowed, such a load fails instead) (pages/page_extension.cpp).
// The cost: a same-origin GET of the top frame that the frame rule allows
// but the view's own rule refuses is requested from the server before it is
// refused, and a page-started navigation reaches the host's
// NavigationStarting only when its response arrives (or is held back).
// about:blank makes no request to hold, is announced by nothing in the page
// process before it commits, and reaches the same decision from frames as
// from the top, so in the top frame it commits before the host is asked;
// refused, the page it replaced is brought back (as it was, when WebKit kept
// it in its back-forward cache; loaded again otherwise), and Source never
// changes.
class WebViewImpl : public WebView {
 public:
  WebViewImpl(ComPtr<EnvironmentImpl> environment, ControllerImpl* controller);

  // ICoreWebView2: navigation, the engine's part (the rest is WebView's)
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) override;
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override;

  // --- Runtime side ---
  WebKitWebView* view() const { return view_; }
  bool closed() const { return closed_; }
  EnvironmentImpl* environment() const { return environment_.Get(); }
  ControllerImpl* controller() const { return controller_; }
  // True until anything was loaded: only such a view can take a pop-up.
  bool pristine() const { return pristine_; }
  // Replaces the blank view with a pop-up's view that WebKit already made
  // (so the page keeps its window.opener), and lets its held first load go.
  void Adopt(WebKitWebView* parked, WebKitPolicyDecision* firstLoad, bool userInitiated);
  void Close();
  void ApplySettings();
  // The browser behind the view is gone: the host hears that its process
  // exited, and the page's own process is ended quietly so it cannot start
  // the browser's network process again behind the host's back.
  void BrowserExited();

 protected:
  bool Usable() const override { return !closed_; }
  ICoreWebView2Environment* OwningEnvironment() const override { return environment_.Get(); }
  ComPtr<ICoreWebView2Profile> NewProfile() override;

 private:
  ~WebViewImpl() override;

  // Who started a top-frame navigation.
  enum class Origin {
    Page,  // a link, a script, a form or a redirect of the page; WebKit started it
    Host,  // Navigate, Reload, GoBack, GoForward, or a held page load the view
           // makes itself once allowed
    // The view's own load of the page a refused about:blank replaced: the
    // host hears nothing of it (it never left that page).
    Restore,
  };
  // Where it stands with the host's NavigationStarting handlers.
  enum class Answer {
    NotAsked,
    Asking,   // raised (again, after a redirect) and not yet allowed
    Allowed,  // no handler cancelled it
    Unasked,  // allowed without asking: a restore
  };

  struct Navigation {
    UINT64 id = 0;
    int load = 0;  // WebKit's load it became (see loads_), 0 before it started
    std::u16string uri;
    bool userInitiated = false;
    // A page-started load: whether the decision that let it start had a
    // user gesture (it carries over to a redirect before the answer).
    bool startGesture = false;
    bool redirected = false;
    // The page-process side held back its request (another site's document
    // for the top frame): the host is asked once WebKit gives the load up.
    std::u16string heldUri;
    // ... and that request had a body, which cannot be sent again.
    bool heldBody = false;
    // A form submitted to the top frame, allowed before WebKit started it.
    bool formSubmission = false;
    Origin origin = Origin::Page;
    Answer answer = Answer::NotAsked;
    int httpStatus = 0;

    // The view asks WebKit for this load itself.
    bool viewLoads() const { return origin == Origin::Host || origin == Origin::Restore; }
    // The host has heard NavigationStarting for it.
    bool announced() const { return answer == Answer::Asking || answer == Answer::Allowed; }
    bool allowed() const { return answer == Answer::Allowed || answer == Answer::Unasked; }
  };

  void Attach(WebKitWebView* view);
  void Detach();
  bool IsCurrent(UINT64 id) const { return navigation_ && navigation_->id == id; }
  // Whether the page-started load of `uri` is the one a user gesture let
  // through last.
  bool IsGestureOf(const std::u16string& uri) const {
    return uri == lastAllowedUri_ && lastAllowedGesture_;
  }
  // Host-started loads: NavigationStarting first, then `load` if allowed;
  // within the document shown, `load` at once and nothing raised.
  void BeginHostNavigation(const std::u16string& uri, std::function<void(WebKitWebView*)> load,
                           bool sameDocument = false);
  // A refused about:blank already replaced the page shown (see the note on
  // the class): brings that page back without a word to the host.
  void RestoreRefusedPage();
  // Whether the page shown is committed and accepted, with no load of the
  // top frame in flight.
  bool Settled() const;
  // Whether a history entry belongs to the document shown (pushed by it).
  bool OfShownDocument(WebKitBackForwardListItem* item) const;
  void TagCurrentEntry(int document);
  // Ends the navigation in flight; raises its canceled completion if the
  // host saw it start.
  void Supersede();
  // Raises NavigationStarting; `then` gets whether it was allowed.
  void RaiseStarting(UINT64 id, std::function<void(bool)> then);
  void RaiseCompleted(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                      int httpStatus);
  void RaiseFrameStarting(const std::u16string& uri, bool userInitiated,
                          std::function<void(bool)> then);
  void RaiseHistoryChanged();

  // WebKit signals.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static gboolean OnLoadFailedTls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                  gpointer);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void OnClose(WebKitWebView*, gpointer);
  static gboolean OnPermission(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void OnResponsiveChanged(WebKitWebView*, GParamSpec*, gpointer);
  void RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer);
  static void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                               gpointer);
  static void OnUriChanged(WebKitWebView*, GParamSpec*, gpointer);
  static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage*, gpointer);
  static gboolean OnSubmitForm(WebKitWebView*, WebKitFormSubmissionRequest*, gpointer);
  // A form submission of the top frame that WebKit waits for: NavigationStarting
  // first; allowed, it goes on; refused, the load is stopped before it.
  void DecideTopForm(WebKitFormSubmissionRequest* request, WebKitUserMessage* announced);
  // The address of the frame that asked for a permission of `kind` (see
  // pages/page_extension.cpp); empty when it cannot be told.
  std::u16string TakeAskingFrame(const std::string& kind);

  // A same-origin download link whose answer redirects to another origin is
  // no download in WebKit, as in Chromium: the download is dropped and the
  // target loads as a page-started navigation without a gesture, which the
  // frame rule and the view's rule decide like any other.
  void DecideNavigation(WebKitNavigationPolicyDecision* decision);
  // A page-started navigation: allowed only if a frame may load it.
  void DecideByFrameRule(WebKitPolicyDecision* held, const std::u16string& uri, bool gesture);
  void DecideResponse(WebKitResponsePolicyDecision* decision);
  // A page-started top-frame load whose request the page-process side held
  // back: NavigationStarting now, then the view's own load if allowed.
  void AskAboutHeldLoad(Navigation held);
  bool KeyPressed(GdkEventKey* event);

  ComPtr<EnvironmentImpl> environment_;
  ControllerImpl* controller_;  // cleared as the controller closes
  WebKitWebView* view_ = nullptr;
  bool closed_ = false;
  bool pristine_ = true;
  std::u16string source_ = u"about:blank";
  // What Reload loads: the last top-frame page committed or failed (a failed
  // page's address is where a retry goes).
  std::u16string reloadUri_;
  std::optional<Navigation> navigation_;
  // The host's load handed to WebKit, until WebKit acts on it.
  HostLoad hostLoad_;
  // The document shown (a serial); history entries carry the one they
  // belong to.
  int document_ = 0;
  // Frames that announced a permission call, oldest first: {kind, address}.
  std::vector<std::pair<std::string, std::string>> permissionAsks_;
  // The response of the top frame's document, held while the host decides.
  WebKitPolicyDecision* heldResponse_ = nullptr;
  // Between a top-frame load's start and its commit.
  bool provisional_ = false;
  // The page-process side's word that the next form submission is the top
  // frame's, answered with the address the host allowed ("" if none).
  WebKitUserMessage* topForm_ = nullptr;
  // The latest page-started form submission WebKit decided on: its address
  // and gesture.
  std::u16string lastFormUri_;
  bool lastFormGesture_ = false;
  // The user gesture of the latest page-started navigation let through.
  std::u16string lastAllowedUri_;
  bool lastAllowedGesture_ = false;
  bool replayingKey_ = false;
  bool browserExited_ = false;
  // Top-frame loads WebKit started so far; tells a late signal of a replaced
  // load from one of the current load.
  int loads_ = 0;
};

// Shows the web view in the parent window's container at the bounds and
// visibility the host sets.
class ControllerImpl : public Controller {
 public:
  ControllerImpl(ComPtr<EnvironmentImpl> environment, HWND parent, GtkWidget* container);

  // Puts `view` into the parent's container with the current bounds,
  // visibility, zoom and background.
  void Place(WebKitWebView* view);

 protected:
  void Changed(Property what) override;
  // Only a window with a container of its own can take the view.
  HRESULT AcceptParent(HWND parent) override;
  ICoreWebView2* WebView() const override { return webView_.Get(); }
  void Closed() override;

 private:
  ~ControllerImpl() override;

  GtkWidget* container_;  // a reference is held while the controller is open
  ComPtr<WebViewImpl> webView_;
};

// The WebKit settings a web view's settings stand for.
void ApplySettingsTo(const SettingsValues& values, WebKitWebView* view);
ComPtr<ICoreWebView2Profile> MakeProfile(EnvironmentImpl* environment);
// The WebKit views of a context's open web views.
std::vector<WebKitWebView*> ViewsOfContext(WebKitWebContext* context);

// Event arguments.
ComPtr<ICoreWebView2NavigationStartingEventArgs> MakeNavigationStartingArgs(
    const std::u16string& uri, bool userInitiated, bool redirected, UINT64 id);
bool Cancelled(ICoreWebView2NavigationStartingEventArgs* args);
ComPtr<ICoreWebView2NavigationCompletedEventArgs> MakeNavigationCompletedArgs(
    bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id, int httpStatus);

}  // namespace platform::webview2::webkit
