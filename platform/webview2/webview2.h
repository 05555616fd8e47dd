// The WebView2 interfaces the host calls, and the loader functions.
//
// COM-style interfaces with the SDK's names, argument orders and result
// conventions. Strings returned by getters are allocated with CoTaskMemAlloc
// and freed by the caller with CoTaskMemFree. Every completion handler and
// event handler is called later on the window thread, never inside the call
// that caused it. Interfaces newer than the base ones are reached with
// QueryInterface; a refused query means the installed runtime lacks the
// feature.
#pragma once

#include <string>

#include "platform/com/com.h"

// ---------------------------------------------------------------------------
// Plain types and enumerations

struct COREWEBVIEW2_COLOR {
  // Alpha is stored first, then red, green and blue, one byte each (0 to 255); opaque white is
  // A=255, R=255, G=255, B=255, and the struct is passed by value to put_DefaultBackgroundColor.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// Each named channel is one distinct bit, so several can be allowed at once with operator|; NONE
// is zero and means no bit is set, e.g. STABLE|BETA is 0x3.
enum COREWEBVIEW2_RELEASE_CHANNELS : INT32 {
  COREWEBVIEW2_RELEASE_CHANNELS_NONE = 0x0,
  COREWEBVIEW2_RELEASE_CHANNELS_STABLE = 0x1,
  COREWEBVIEW2_RELEASE_CHANNELS_BETA = 0x2,
  COREWEBVIEW2_RELEASE_CHANNELS_DEV = 0x4,
  COREWEBVIEW2_RELEASE_CHANNELS_CANARY = 0x8,
};
// The built-in | on an unscoped enum yields a plain integer that does not convert back to the
// enum, so both sides are widened to INT32 and the result is cast back; constexpr lets combined
// masks be compile-time constants. STABLE|CANARY is 0x1|0x8 = 0x9, which names no enumerator but
// is still a valid value because the underlying type is fixed as INT32.
constexpr COREWEBVIEW2_RELEASE_CHANNELS operator|(COREWEBVIEW2_RELEASE_CHANNELS a,
                                                  COREWEBVIEW2_RELEASE_CHANNELS b) {
  return static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(static_cast<INT32>(a) | static_cast<INT32>(b));
}
// Used to test membership, as in (channels & BETA) != NONE; with channels 0x9 that is 0x9 & 0x2 =
// 0, so BETA is not included.
constexpr COREWEBVIEW2_RELEASE_CHANNELS operator&(COREWEBVIEW2_RELEASE_CHANNELS a,
                                                  COREWEBVIEW2_RELEASE_CHANNELS b) {
  return static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(static_cast<INT32>(a) & static_cast<INT32>(b));
}

// Tells the loader which end of the allowed channels it prefers; the options class starts at
// MOST_STABLE.
enum COREWEBVIEW2_CHANNEL_SEARCH_KIND : INT32 {
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE = 0,
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE = 1,
};

// Sixteen single-bit kinds, 1<<0 through 1<<15, meant to be combined into one mask for
// ClearBrowsingData. Each enumerator, even those named ALL_, is still just one bit here:
// COOKIES|DISK_CACHE is 0x40|0x100 = 0x140.
enum COREWEBVIEW2_BROWSING_DATA_KINDS : INT32 {
  COREWEBVIEW2_BROWSING_DATA_KINDS_FILE_SYSTEMS = 1 << 0,
  COREWEBVIEW2_BROWSING_DATA_KINDS_INDEXED_DB = 1 << 1,
  COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE = 1 << 2,
  COREWEBVIEW2_BROWSING_DATA_KINDS_WEB_SQL = 1 << 3,
  COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE = 1 << 4,
  COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_DOM_STORAGE = 1 << 5,
  COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES = 1 << 6,
  COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_SITE = 1 << 7,
  COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE = 1 << 8,
  COREWEBVIEW2_BROWSING_DATA_KINDS_DOWNLOAD_HISTORY = 1 << 9,
  COREWEBVIEW2_BROWSING_DATA_KINDS_GENERAL_AUTOFILL = 1 << 10,
  COREWEBVIEW2_BROWSING_DATA_KINDS_PASSWORD_AUTOSAVE = 1 << 11,
  COREWEBVIEW2_BROWSING_DATA_KINDS_BROWSING_HISTORY = 1 << 12,
  COREWEBVIEW2_BROWSING_DATA_KINDS_SETTINGS = 1 << 13,
  COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE = 1 << 14,
  COREWEBVIEW2_BROWSING_DATA_KINDS_SERVICE_WORKERS = 1 << 15,
};
// Same widening as the channel operator: the bits are combined as INT32 and cast back, so a mask
// like 0x140 can be held in this type even though no enumerator has that value.
constexpr COREWEBVIEW2_BROWSING_DATA_KINDS operator|(COREWEBVIEW2_BROWSING_DATA_KINDS a,
                                                     COREWEBVIEW2_BROWSING_DATA_KINDS b) {
  return static_cast<COREWEBVIEW2_BROWSING_DATA_KINDS>(static_cast<INT32>(a) |
                                                       static_cast<INT32>(b));
}
// Tests whether a kind is in a mask: 0x140 & COOKIES gives 0x40 (present), 0x140 & CACHE_STORAGE
// gives 0 (absent).
constexpr COREWEBVIEW2_BROWSING_DATA_KINDS operator&(COREWEBVIEW2_BROWSING_DATA_KINDS a,
                                                     COREWEBVIEW2_BROWSING_DATA_KINDS b) {
  return static_cast<COREWEBVIEW2_BROWSING_DATA_KINDS>(static_cast<INT32>(a) &
                                                       static_cast<INT32>(b));
}

// Read from the completed-navigation args when get_IsSuccess reports FALSE; UNKNOWN is 0, so a
// zero-filled value reads as unknown rather than as a specific failure.
enum COREWEBVIEW2_WEB_ERROR_STATUS : INT32 {
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// The kind a page asked for, read from the permission-requested args; UNKNOWN_PERMISSION is 0 and
// covers a kind outside this list.
enum COREWEBVIEW2_PERMISSION_KIND : INT32 {
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
};

// Written back through put_State on the permission-requested args; DEFAULT is the one value that
// is neither an allow nor a deny.
enum COREWEBVIEW2_PERMISSION_STATE : INT32 {
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// The SYSTEM_ kinds correspond to the Win32 system-key messages, such as a key pressed while Alt
// is held, so a host that filters on KEY_DOWN alone misses those.
enum COREWEBVIEW2_KEY_EVENT_KIND : INT32 {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Says which process exited or stopped responding; only RENDER_PROCESS_UNRESPONSIVE names a
// process that did not exit.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : INT32 {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// A download starts IN_PROGRESS and leaves it once, to INTERRUPTED or COMPLETED, which is when
// StateChanged is raised.
enum COREWEBVIEW2_DOWNLOAD_STATE : INT32 {
  COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
  COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
  COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
};

// Why a download stopped; NONE while it runs and once it completed.
enum COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON : INT32 {
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE = 0,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED = 1,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED = 2,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE = 3,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG = 4,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE = 5,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS = 6,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR = 7,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY = 8,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED = 9,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT = 10,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH = 11,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED = 12,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT = 13,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED = 14,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN = 15,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST = 16,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED = 17,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE = 18,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT = 19,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED = 20,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM = 21,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN = 22,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE = 23,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH = 24,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT = 25,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED = 26,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN = 27,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED = 28,
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED = 29,
};

// ---------------------------------------------------------------------------
// Interfaces, declared before their definitions so handlers can name them.

struct ICoreWebView2;
// Handlers below take pointers to these interfaces in their Invoke signatures, and a pointer to an
// incomplete type is enough, so declaring the names first breaks the circular references between
// handlers and the objects they receive.
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Deferral;
struct ICoreWebView2Settings;
struct ICoreWebView2Profile;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;

// Interface identifiers are this stand-in's own, stable across builds.
#define COREWEBVIEW2_DECLARE_IID(Interface, n)                                                  \
  COM_DECLARE_INTERFACE_ID(Interface, 0x7c0e2a00 + (n), 0x5e1d, 0x4b3a, 0x9f, 0x21, 0x6d, 0x0c, \
                           0x3e, 0x57, 0xa8, 0x42)

// --- Completion and event handlers ------------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  using ComBase = IUnknown;
  // Test errorCode with FAILED before using createdEnvironment; the call is made later on the
  // window thread, so the code that started the loader has already returned.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Environment* createdEnvironment) = 0;
};
// The macro adds n to the first 32-bit field of a shared identifier, so n=1 gives a first field of
// 0x7c0e2a01; every interface in this header uses a different n (1 to 13, 20, 30 to 38, 40, 50,
// 51, 60 and 62 to 73, 80, 81, 90, 91, 97), and reusing one would make two interfaces answer to
// the same QueryInterface request.
COREWEBVIEW2_DECLARE_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 1);

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  using ComBase = IUnknown;
  // Invoked once CreateCoreWebView2Controller on the environment finishes; errorCode must be
  // checked before createdController is used.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Controller* createdController) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 2);

// Used for NavigationStarting and FrameNavigationStarting.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  using ComBase = IUnknown;
  // Because both navigation events share this handler type and their args carry no frame
  // information, one handler object registered for both cannot tell from its arguments which event
  // called it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2NavigationStartingEventHandler, 3);

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  using ComBase = IUnknown;
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2NavigationCompletedEventHandler, 4);

// `args` is always null.
struct ICoreWebView2HistoryChangedEventHandler : IUnknown {
  using ComBase = IUnknown;
  // With no payload, the handler learns the new history state by asking sender, for example
  // through get_CanGoBack, get_CanGoForward or get_Source.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2HistoryChangedEventHandler, 5);

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  using ComBase = IUnknown;
  // Runs when a page asks to open a window; the args let the handler supply a web view, mark the
  // request handled, or defer the decision.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2NewWindowRequestedEventHandler, 6);

// `args` is always null.
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  using ComBase = IUnknown;
  // Raised on the web view whose page asked to close its window; closing the host window or
  // controller is left to the handler.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2WindowCloseRequestedEventHandler, 7);

struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
  using ComBase = IUnknown;
  // Runs when a page asks for a permission; the decision is written through put_State on args,
  // directly or after taking a deferral.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2PermissionRequestedEventHandler, 8);

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  using ComBase = IUnknown;
  // The args tell which kind of process failed, which decides whether the same web view can go on.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2ProcessFailedEventHandler, 9);

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  using ComBase = IUnknown;
  // Unlike the other events, the sender here is the controller, and the handler is registered
  // through ICoreWebView2Controller::add_AcceleratorKeyPressed rather than on the web view.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2AcceleratorKeyPressedEventHandler, 10);

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  using ComBase = IUnknown;
  // Registered only through ICoreWebView2_4 or a later version, so the host must first obtain that
  // interface by QueryInterface.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2DownloadStartingEventHandler, 11);

struct ICoreWebView2ClearBrowsingDataCompletedHandler : IUnknown {
  using ComBase = IUnknown;
  // The only payload is the outcome of the clear; a failed errorCode says the requested data may
  // still be present.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2ClearBrowsingDataCompletedHandler, 12);

// A download's state changed (it was interrupted or completed); `args` is
// always null.
struct ICoreWebView2StateChangedEventHandler : IUnknown {
  using ComBase = IUnknown;
  // The sender is the download operation itself, so one handler object registered on several
  // downloads can tell them apart by sender.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender,
                                           IUnknown* args) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2StateChangedEventHandler, 13);

// --- Deferral ---------------------------------------------------------------

// Holds an event's outcome open until Complete is called, once.
struct ICoreWebView2Deferral : IUnknown {
  using ComBase = IUnknown;
  // Handed out by GetDeferral on the NewWindowRequested, PermissionRequested and DownloadStarting
  // args; the host may change those args after its handler returns and calls Complete exactly once
  // when done.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2Deferral, 20);

// --- Event arguments --------------------------------------------------------

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  using ComBase = IUnknown;
  // The string is allocated with CoTaskMemAlloc; the usual pattern is LPWSTR uri = nullptr; if
  // (SUCCEEDED(args->get_Uri(&uri))) { use it; CoTaskMemFree(uri); }.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
  // These args offer no deferral, so Cancel must be set before the handler returns; setting TRUE
  // stops this navigation.
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // Read together with get_NavigationId on the completed args to pair the starting and completed
  // events of one navigation when several overlap.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2NavigationStartingEventArgs, 30);

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  using ComBase = IUnknown;
  // When this reports FALSE, get_WebErrorStatus gives the reason, for example
  // HOST_NAME_NOT_RESOLVED (13) for an address that did not resolve.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2NavigationCompletedEventArgs, 31);

struct ICoreWebView2NavigationCompletedEventArgs2 : ICoreWebView2NavigationCompletedEventArgs {
  using ComBase = ICoreWebView2NavigationCompletedEventArgs;
  // Reached by QueryInterface on the completed-navigation args; a refused query means the
  // installed runtime cannot report the status code, so the host must fall back to IsSuccess and
  // WebErrorStatus.
  virtual HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* httpStatusCode) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2NavigationCompletedEventArgs2, 32);

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  using ComBase = IUnknown;
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // The web view that loads the requested page instead of a runtime window.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  // Returns whatever web view the handler set with put_NewWindow, as a COM out-parameter the
  // caller releases.
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  // Setting Handled to TRUE without giving a NewWindow is how a host refuses the request without
  // opening a runtime window.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // Creating a web view for NewWindow completes later through CreateCoreWebView2Controller, so the
  // handler takes a deferral, sets NewWindow from the controller's completion handler, then calls
  // Complete.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2NewWindowRequestedEventArgs, 33);

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  using ComBase = IUnknown;
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // Gives the requested kind, so a handler can, for example, allow CAMERA and deny GEOLOCATION for
  // the same page.
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  // Set to ALLOW or DENY to decide; if the decision needs asynchronous work, take a deferral first
  // and call Complete after put_State.
  virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2PermissionRequestedEventArgs, 34);

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  using ComBase = IUnknown;
  virtual HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2ProcessFailedEventArgs, 35);

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  using ComBase = IUnknown;
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  // The lParam of the underlying Win32 key message, which packs repeat count, scan code and flag
  // bits, typed here as a signed INT.
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // Setting TRUE marks the key as consumed by the host; leave it FALSE to let the key go on as
  // usual.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2AcceleratorKeyPressedEventArgs, 36);

struct ICoreWebView2DownloadOperation : IUnknown {
  using ComBase = IUnknown;
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mimeType) = 0;
  // A 64-bit count so files over 4 GB fit; progress is BytesReceived over this, e.g. 512 of 2048
  // bytes is 25 percent, and the host must guard against a zero total before dividing.
  virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* totalBytesToReceive) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* bytesReceived) = 0;
  // The final location on disk, returned as a CoTaskMemAlloc string the caller frees.
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* downloadState) = 0;
  // Read after StateChanged to learn why a download stopped; NONE alongside COMPLETED means it
  // finished normally.
  virtual HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* interruptReason) = 0;
  // Raised once when the download leaves IN_PROGRESS, after State and
  // InterruptReason read the new values.
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                                     EventRegistrationToken* token) = 0;
  // Takes the token add_StateChanged wrote; the handler stays registered until this is called with
  // it.
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
  // Stops the download; its state then moves out of IN_PROGRESS.
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2DownloadOperation, 37);

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  using ComBase = IUnknown;
  // Under COM's out-parameter rule the returned pointer carries a reference the caller must
  // Release, which also lets the host keep following the download after the event returns.
  virtual HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** downloadOperation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // Setting TRUE drops the download before it begins; with a deferral, this can be decided after
  // the handler returns.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // The path the download is saved to; starts as the runtime's suggestion.
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
  // Takes an input string the caller still owns, and replaces the suggested path that
  // get_ResultFilePath first reports.
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) = 0;
  // Handled hides the runtime's own download UI for this download.
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  // Lets the host choose a path or ask the user asynchronously, then set ResultFilePath, Handled
  // or Cancel and call Complete.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2DownloadStartingEventArgs, 38);

// --- Settings ---------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
  using ComBase = IUnknown;
  // Obtained from ICoreWebView2::get_Settings; every property is a get_/put_ pair over BOOL on the
  // same object.
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2Settings, 40);

// --- Profile ----------------------------------------------------------------

struct ICoreWebView2Profile : IUnknown {
  using ComBase = IUnknown;
  // Name and path come back as CoTaskMemAlloc strings the caller frees; the private-mode flag is a
  // plain BOOL.
  virtual HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* value) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2Profile, 50);

struct ICoreWebView2Profile2 : ICoreWebView2Profile {
  using ComBase = ICoreWebView2Profile;
  // Removes exactly the kinds given; the handler is called later with the result.
  virtual HRESULT STDMETHODCALLTYPE
  ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds,
                    ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
  // Takes no mask; use it instead of building one from every kind.
  virtual HRESULT STDMETHODCALLTYPE
  ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2Profile2, 51);

// --- The web view -----------------------------------------------------------

struct ICoreWebView2 : IUnknown {
  using ComBase = IUnknown;
  // Gives the settings object for this web view; the pointer is a COM out-parameter the caller
  // releases.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  // The address of the top-level document, "about:blank" before the first
  // navigation commits.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Only starts navigation; NavigationStarting and NavigationCompleted arrive later on the window
  // thread, never inside this call.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Check get_CanGoBack first, since there may be no earlier entry to go back to; GoForward pairs
  // with get_CanGoForward the same way.
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  // The title comes back as a CoTaskMemAlloc string; HistoryChanged or NavigationCompleted are the
  // points where it is usually read again.
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  // The process id of the runtime's browser process, useful for matching a ProcessFailed report to
  // a process.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;

  // Every add_ method writes a token that the matching remove_ method needs; keep it, since losing
  // it leaves no way to unregister that handler.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  // Frame navigations report through the same handler type as top-level ones, so register separate
  // handler objects when the two must be told apart.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Registered like the others; its handler gets null args and must query the web view for the new
  // history state.
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
      ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  // A page asking to close its window raises this; the runtime window is not closed on its own by
  // these declarations, so the host decides.
  virtual HRESULT STDMETHODCALLTYPE
  add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  // After a failure the handler decides from get_ProcessFailedKind whether to reload or recreate
  // the web view.
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2, 60);

struct ICoreWebView2_2 : ICoreWebView2 {
  using ComBase = ICoreWebView2;
  // Reached by QueryInterface on ICoreWebView2; the environment lets a NewWindowRequested handler
  // create a second controller that shares it.
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2_2, 62);

struct ICoreWebView2_3 : ICoreWebView2_2 {
  using ComBase = ICoreWebView2_2;
  // Reports whether the web view is suspended, available only if QueryInterface for
  // ICoreWebView2_3 succeeds.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2_3, 63);

struct ICoreWebView2_4 : ICoreWebView2_3 {
  using ComBase = ICoreWebView2_3;
  // Because every later version inherits from this one, a pointer to ICoreWebView2_13 can call
  // add_DownloadStarting directly without another QueryInterface.
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
      ICoreWebView2DownloadStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2_4, 64);

// The versions between 4 and 13 add nothing the host uses; they are kept so
// the chain of interfaces has the SDK's shape.
#define COREWEBVIEW2_DECLARE_VERSION(N, Previous) \
  struct ICoreWebView2_##N : Previous {           \
    using ComBase = Previous;                     \
  };                                              \
  COREWEBVIEW2_DECLARE_IID(ICoreWebView2_##N, 60 + N)
// Each call defines ICoreWebView2_N inheriting from the previous version with identifier number
// 60+N, so versions 5 to 12 take 65 to 72 and keep the inheritance unbroken up to version 13.
COREWEBVIEW2_DECLARE_VERSION(5, ICoreWebView2_4);
COREWEBVIEW2_DECLARE_VERSION(6, ICoreWebView2_5);
COREWEBVIEW2_DECLARE_VERSION(7, ICoreWebView2_6);
COREWEBVIEW2_DECLARE_VERSION(8, ICoreWebView2_7);
COREWEBVIEW2_DECLARE_VERSION(9, ICoreWebView2_8);
COREWEBVIEW2_DECLARE_VERSION(10, ICoreWebView2_9);
COREWEBVIEW2_DECLARE_VERSION(11, ICoreWebView2_10);
COREWEBVIEW2_DECLARE_VERSION(12, ICoreWebView2_11);
#undef COREWEBVIEW2_DECLARE_VERSION

struct ICoreWebView2_13 : ICoreWebView2_12 {
  using ComBase = ICoreWebView2_12;
  // Reached by QueryInterface for ICoreWebView2_13; the returned profile is then queried for
  // ICoreWebView2Profile2 before browsing data can be cleared.
  virtual HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2_13, 73);

// --- Controller -------------------------------------------------------------

// Hosts one web view in a parent window.
struct ICoreWebView2Controller : IUnknown {
  using ComBase = IUnknown;
  // Hiding the controller keeps the web view and its page alive; only Close ends them.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  // In the parent window's client coordinates.
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // Usually set from the parent's client rectangle on each resize, e.g. {0, 0, 800, 600} for an
  // 800 by 600 client area.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  // A scale for page content, where 1.0 is unscaled and 1.25 is 125 percent.
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  // Moves the web view under a different window; Bounds stay in client coordinates, which are now
  // that window's.
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // Bounds are relative to the parent's client area and do not change when the parent moves on
  // screen, so the host calls this after a move to keep the runtime's idea of screen position
  // current.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Closes the web view: its events stop, and later calls on it fail.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // The web view the controller hosts, returned as a COM out-parameter; its methods fail once
  // Close has been called.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
  // Takes the token from add_AcceleratorKeyPressed on this same controller.
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2Controller, 80);

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  using ComBase = ICoreWebView2Controller;
  // Reached by QueryInterface on the controller; the color is passed by value in A, R, G, B order.
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2Controller2, 81);

// --- Environment ------------------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
  using ComBase = IUnknown;
  // Creates a web view hosted in `parentWindow`, which must be a live window.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Returned as a CoTaskMemAlloc string the caller frees with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2Environment, 90);

struct ICoreWebView2EnvironmentOptions : IUnknown {
  using ComBase = IUnknown;
  // String getters return CoTaskMemAlloc text the caller frees; the put_ methods take input
  // strings the caller keeps owning.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // A plain BOOL flag, FALSE in the options class unless changed.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2EnvironmentOptions, 91);

// Which installed release channels the loader may pick a runtime from.
struct ICoreWebView2EnvironmentOptions7 : IUnknown {
  using ComBase = IUnknown;
  // Reached by QueryInterface on the options object; a refused query means the channel settings
  // are not available and the loader uses its own defaults.
  virtual HRESULT STDMETHODCALLTYPE
  get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) = 0;
  // A bit mask such as STABLE|BETA (0x3); a channel whose bit is clear is not considered by the
  // loader.
  virtual HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) = 0;
};
COREWEBVIEW2_DECLARE_IID(ICoreWebView2EnvironmentOptions7, 97);

#undef COREWEBVIEW2_DECLARE_IID

// The standard options object, made with Make<CoreWebView2EnvironmentOptions>().
// Defaults: target compatible browser version "156.0.4314.35", no additional
// arguments, no language, every release channel, most stable channel first.
class CoreWebView2EnvironmentOptions
    : public RuntimeClass<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions7> {
 public:
  // releaseChannels_ has no default member initializer, so this constructor is what gives it a
  // starting value; the other defaults are described above the class.
  CoreWebView2EnvironmentOptions();

  // The values live in std::u16string members, so the getters hand out CoTaskMemAlloc text that
  // the caller frees, following the header's convention.
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

  // These four come from the release-channel interface and are reachable only if QueryInterface
  // for it succeeds.
  HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) override;
  HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) override;
  HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) override;
  HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) override;

 protected:
  // An older SDK build lacks the release-channel interface.
  bool OffersInterface(REFIID riid) override;

 private:
  // Empty unless set through put_AdditionalBrowserArguments.
  std::u16string additionalBrowserArguments_;
  std::u16string language_;
  // Holds the version the runtime must be compatible with; it starts at the value given in the
  // class comment.
  std::u16string targetCompatibleBrowserVersion_;
  // FALSE until put_AllowSingleSignOnUsingOSPrimaryAccount changes it.
  BOOL allowSingleSignOnUsingOSPrimaryAccount_ = FALSE;
  COREWEBVIEW2_CHANNEL_SEARCH_KIND channelSearchKind_ =
      COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE;
  // Bit mask of allowed channels, set by the constructor and by put_ReleaseChannels.
  COREWEBVIEW2_RELEASE_CHANNELS releaseChannels_;
};

// ---------------------------------------------------------------------------
// Loader

// Finds an installed runtime that the options allow (release channels) and
// creates a browser environment whose profile lives in `userDataFolder`
// (created if missing). The handler is called later with the result. A
// failure returned here means the handler will never be called.
HRESULT CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// The version text of the runtime the options would pick, allocated with
// CoTaskMemAlloc. No runtime: an error result and a null version.
HRESULT GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR browserExecutableFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    LPWSTR* versionInfo);
