// Control of the simulated WebView2 runtime, for tests and tools only.
//
// A test sets up what is installed and what the network answers, triggers
// what pages do, and reads back a journal of what the host asked of the
// runtime. Like the real runtime, everything the runtime raises reaches the
// host later, through the window thread's queue: a page action posts its
// event, so the test pumps the queue before reading the outcome.
//
// Product code never includes this header.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview2/core/settings.h"
#include "platform/webview2/webview2.h"
#include "platform/win32/main_thread.h"

namespace platform::webview2 {

// --- Installation ------------------------------------------------------------

enum class InstallState {
  Stable,       // a stable runtime (and nothing else)
  PreviewOnly,  // only a preview channel (Beta, Dev or Canary) of Edge
  None,
};

// Interfaces a runtime may lack; each can be withheld on its own. A runtime
// without ICoreWebView2_4 lacks every newer web view interface too, so
// withholding WebView2_4 also withholds WebView2_13.
enum class OptionalInterface {
  Controller2,
  WebView2_4,
  WebView2_13,
  Profile2,
  EnvironmentOptions7,
};

// Back to a fresh machine: a stable runtime with every interface, an empty
// network answering 200 with an empty body, no failures, no held creations,
// an empty journal. Does not touch profile folders already on disk. It also
// installs the simulated runtime as the loader's: until a test or tool calls
// this, the loader reports no runtime, as the shipped program's does when no
// browser engine is installed.
void ResetRuntime();

// `version` is what the probe reports; empty keeps the default for the state
// ("156.0.4314.35" stable, "157.0.4350.0" for a preview channel).
void SetInstallState(InstallState state, std::u16string version = u"");
void WithholdInterface(OptionalInterface which, bool withheld = true);

// --- Failures and held creations -------------------------------------------

enum class RuntimeCall {
  CreateEnvironment,
  CreateController,
  ClearBrowsingData,
};

enum class FailureMode {
  Immediately,   // the call itself returns the failure; no handler is called
  OnCompletion,  // the call succeeds; the handler gets the failure (and null) later
};

// The next `times` calls of `call` fail (-1: every call until cleared).
void FailCalls(RuntimeCall call, FailureMode mode, HRESULT result = E_FAIL, int times = -1);
void ClearFailures();
// Every registration of a handler for `event` on a web view (the name after
// add_, for example "DownloadStarting") fails with `result` until cleared.
void FailHandlerRegistration(const std::string& event, HRESULT result = E_FAIL);

// While held, controller creations wait until the test releases them, so it
// can decide when, and in which order, completions arrive.
void HoldControllerCreations(bool hold);
// Creations waiting, oldest first, by the parent window they were asked for.
std::vector<HWND> HeldControllerCreations();
// Posts the completion of the held creation at `index`: a controller, or the
// failure given. False when there is no such creation.
bool ReleaseHeldControllerCreation(size_t index, HRESULT result = S_OK);

// --- Network -----------------------------------------------------------------

// What the network answers for one URL.
struct UrlAnswer {
  int httpStatus = 200;
  // Not UNKNOWN: the request fails with this error and no HTTP answer.
  COREWEBVIEW2_WEB_ERROR_STATUS networkError = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  // Not empty: the server redirects here (httpStatus is then ignored).
  std::u16string redirectTo;
  // Time on the window thread's clock before the answer arrives.
  Microseconds delay = 0;
  // The body, written to disk by downloads.
  std::string body;
  // Cookies the answer sets (name -> value), stored in the profile.
  std::map<std::string, std::string> setCookies;
  // The success flag the navigation reports; by default, success for an
  // answer below 400.
  std::optional<bool> reportSuccess;

  static UrlAnswer Page(std::string body = {}) {
    UrlAnswer answer;
    answer.body = std::move(body);
    return answer;
  }
  static UrlAnswer Status(int status) {
    UrlAnswer answer;
    answer.httpStatus = status;
    return answer;
  }
  static UrlAnswer Error(COREWEBVIEW2_WEB_ERROR_STATUS error) {
    UrlAnswer answer;
    answer.networkError = error;
    return answer;
  }
  static UrlAnswer Redirect(std::u16string target) {
    UrlAnswer answer;
    answer.httpStatus = 302;
    answer.redirectTo = std::move(target);
    return answer;
  }
  UrlAnswer&& WithDelay(Microseconds d) && {
    delay = d;
    return std::move(*this);
  }
};

// Exact URL match (fragment ignored); other URLs get the default answer.
void SetAnswer(const std::u16string& url, UrlAnswer answer);
void SetDefaultAnswer(UrlAnswer answer);

// --- Disk ----------------------------------------------------------------------

// What the disk does from now on to the writes of downloads into `folder`
// (a Windows path; empty: everywhere). ResetRuntime goes back to None. A
// folder deleted under a download needs no fault: the runtime really fails
// to create the file.
enum class DiskFault {
  None,
  ReadOnlyFolder,  // the file cannot be created (access denied); nothing is written
  NoSpace,         // the disk fills up halfway through: a partial file stays behind
};
void SetDiskFault(DiskFault fault, const std::u16string& folder = u"");

// --- Web views and page actions ----------------------------------------------

using WebViewId = int;  // 1, 2, ... in creation order; 0 is none
inline constexpr WebViewId kNoWebView = 0;

// Every web view created so far, closed ones included.
std::vector<WebViewId> WebViewIds();
// The newest web view hosted in `parent` that is not closed, or kNoWebView.
WebViewId WebViewInWindow(HWND parent);
// The web view behind an interface pointer the host holds, or kNoWebView.
WebViewId WebViewOf(ICoreWebView2* webView);

// What became of an event a page action raised; filled in as the event is
// delivered and its deferral (if any) completes.
struct ActionOutcome {
  bool delivered = false;  // the event reached the web view's handlers
  bool deferred = false;   // a handler took a deferral
  bool finished = false;   // the runtime acted on the outcome
  bool cancelled = false;  // navigation start, frame navigation, download
  bool handled = false;    // new window, key press, download
  COREWEBVIEW2_PERMISSION_STATE permissionState = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  WebViewId newWindow = kNoWebView;  // new window: the web view handed back
  std::u16string resultFilePath;     // download: the path it was saved to, if any
};
using Outcome = std::shared_ptr<const ActionOutcome>;

enum class Initiator { User, Script };

// A link the user follows, or a script's location change, in the top frame.
// False when the web view is gone or closed; the journal's navigations say
// what became of it.
bool PageNavigate(WebViewId webView, const std::u16string& uri, Initiator initiator);
// A frame of the page starts loading `uri`; cancelled means it does not load.
Outcome FrameNavigate(WebViewId webView, const std::u16string& uri);
// `pageUri` empty: the web view's current source asks.
Outcome RequestPermission(WebViewId webView, COREWEBVIEW2_PERMISSION_KIND kind,
                          const std::u16string& pageUri = u"");
// A process of `webView` fails. COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
// reaches every view of its environment, and then that environment is dead:
// its views disappear (their controllers read as not visible), its views and
// controllers fail every call but Close (ERROR_INVALID_STATE),
// raise no more events (navigations under way never complete, page actions
// are not delivered), waiting downloads are interrupted, controller
// creations are refused or complete with a failure, and clearing browsing
// data fails. Other kinds reach `webView` alone and change nothing else.
Outcome FailProcess(WebViewId webView, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// The key event reaches the controller's AcceleratorKeyPressed handlers.
// Alt is whatever GetKeyState reports. Keys left unhandled are journalled as
// left to the browser; the simulated browser itself does nothing with them.
Outcome PressKey(WebViewId webView, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey);
// window.open (or a link with a target).
Outcome OpenWindow(WebViewId webView, const std::u16string& uri, Initiator initiator);
// window.close.
Outcome RequestWindowClose(WebViewId webView);
// A download of `uri`; the runtime suggests `suggestedPath` (a Windows path,
// possibly without a file name).
Outcome StartDownload(WebViewId webView, const std::u16string& uri,
                      const std::u16string& suggestedPath);

// --- Profile -------------------------------------------------------------------

// Browsing data lives on disk under the user data folder, one store per kind
// (the disk cache, cache storage, cookies, local storage...). Each store holds
// named entries. `userDataFolder` is the Windows path given at creation.
void PutBrowsingData(const std::u16string& userDataFolder, COREWEBVIEW2_BROWSING_DATA_KINDS kind,
                     const std::string& name, const std::string& value);
// The entries of one kind as found on disk (name -> value). `kind` must name a
// single store (one bit).
std::map<std::string, std::string> BrowsingData(const std::u16string& userDataFolder,
                                                COREWEBVIEW2_BROWSING_DATA_KINDS kind);

// --- Journal ---------------------------------------------------------------------

struct EnvironmentRecord {
  std::u16string browserExecutableFolder;
  std::u16string userDataFolder;
  std::u16string targetCompatibleBrowserVersion;
  std::u16string additionalBrowserArguments;
  std::u16string language;
  COREWEBVIEW2_RELEASE_CHANNELS releaseChannels = COREWEBVIEW2_RELEASE_CHANNELS_NONE;
  HRESULT result = S_OK;   // what the creation ended with
  bool completed = false;  // the handler was called
};


struct ControllerRecord {
  HWND parent = nullptr;
  HRESULT result = S_OK;           // what the creation ended with
  bool completed = false;          // the handler was called
  WebViewId webView = kNoWebView;  // set once created
  bool visible = true;             // a new controller is visible
  RECT bounds{0, 0, 0, 0};
  std::optional<COREWEBVIEW2_COLOR> defaultBackgroundColor;
  bool closed = false;
  int parentPositionNotifications = 0;
};

enum class NavigationKind { Navigate, Link, Script, Reload, Back, Forward, NewWindow };

enum class NavigationResult {
  Pending,
  Committed,   // the page loaded (any HTTP status)
  Failed,      // network error
  Cancelled,   // a NavigationStarting handler cancelled it
  Superseded,  // a newer navigation, Stop or Close took its place
};

struct NavigationRecord {
  WebViewId webView = kNoWebView;
  UINT64 navigationId = 0;
  NavigationKind kind = NavigationKind::Navigate;
  bool userInitiated = false;
  std::u16string uri;       // as requested
  std::u16string finalUri;  // after redirects
  NavigationResult result = NavigationResult::Pending;
  int httpStatus = 0;
  COREWEBVIEW2_WEB_ERROR_STATUS webErrorStatus = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
};

struct DownloadRecord {
  WebViewId webView = kNoWebView;
  std::u16string uri;
  std::u16string suggestedPath;
  std::u16string resultFilePath;  // as it stood when the download went ahead
  bool cancelled = false;
  bool defaultUi = false;  // not handled: the runtime showed its own download UI
  bool written = false;    // content written to resultFilePath
  // How it ended: NONE while it runs or once written.
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON interruptReason =
      COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
};

enum class DeferralEvent { NewWindowRequested, DownloadStarting, PermissionRequested };

struct DeferralRecord {
  WebViewId webView = kNoWebView;
  DeferralEvent event = DeferralEvent::NewWindowRequested;
  int completeCalls = 0;  // more than one is a host fault
  bool released = false;  // the host let go of the deferral object
};

struct KeyRecord {
  WebViewId webView = kNoWebView;
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT virtualKey = 0;
};

struct Journal {
  std::vector<EnvironmentRecord> environments;
  // Indexed by creation order; WebViewId n belongs to the controller whose
  // webView field is n.
  std::vector<ControllerRecord> controllers;
  std::map<WebViewId, SettingsValues> settings;
  std::vector<NavigationRecord> navigations;
  std::vector<DownloadRecord> downloads;
  std::vector<DeferralRecord> deferrals;
  // Windows the runtime opened itself for unhandled new-window requests:
  // (opener, uri). The host must never let this happen.
  std::vector<std::pair<WebViewId, std::u16string>> runtimeWindows;
  std::vector<KeyRecord> keysLeftToBrowser;
  // ClearBrowsingData calls: (user data folder, kinds).
  std::vector<std::pair<std::u16string, COREWEBVIEW2_BROWSING_DATA_KINDS>> clears;
};

const Journal& GetJournal();

// Deferrals handed out and never completed (indexes into deferrals), those
// the host let go of included (see DeferralRecord::released).
std::vector<size_t> PendingDeferrals();
// Complete called on a deferral that was already completed.
int DoubleCompletedDeferrals();

// The history of a web view, oldest first, and the current entry.
struct History {
  std::vector<std::u16string> entries;
  int current = -1;
};
History HistoryOf(WebViewId webView);

}  // namespace platform::webview2
