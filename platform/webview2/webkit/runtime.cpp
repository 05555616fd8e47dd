// The module's entry: the runtime behind the loader, its environments and the
// web context of each profile folder.
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/linux/start_trace.h"
#include "platform/webview2/webkit/cookie_store.h"
#include "platform/webview2/webkit/downloads.h"
#include "platform/webview2/webkit/process_watch.h"
#include "platform/webview2/webkit/web_view.h"

namespace platform::webview2::webkit {
namespace {

// Never destroyed, so Host() stays usable during static destruction; CorventaCreateWebKitRuntime
// fills it from the loader's host.
ModuleHost& MutableHost() {
  static ModuleHost* host = new ModuleHost();
  return *host;
}

// Major.minor.micro of the WebKit library, such as 2.44.1, reported as the browser version.
std::u16string EngineVersion() {
  return Utf16(std::to_string(webkit_get_major_version()) + "." +
               std::to_string(webkit_get_minor_version()) + "." +
               std::to_string(webkit_get_micro_version()));
}

// Routes the context through the host's proxy and trusts each configured certificate for its host.
// With no proxy address nothing is set, the certificates included.
void ApplyRouting(WebKitWebsiteDataManager* manager, WebKitWebContext* context) {
  const NetworkRouting& routing = Host().routing;
  if (routing.proxyUri.empty()) return;
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new(routing.proxyUri.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         proxy);
  webkit_network_proxy_settings_free(proxy);
  for (const auto& [host, file] : routing.trustedCertificates) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(file.c_str(), &error);
    // A certificate that cannot be read is logged and skipped; the others still apply.
    if (!certificate) {
      g_warning("certificate for %s not read: %s", host.c_str(), error->message);
      g_error_free(error);
      continue;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    g_object_unref(certificate);
  }
}

// Answers the loader's version and environment calls; environments themselves are made in tasks
// handed to Post.
class WebKitRuntime : public RuntimeBackend {
 public:
  HRESULT GetVersion(const std::u16string& browserExecutableFolder, const LoaderOptions& options,
                     std::u16string* version) override {
    // One engine, installed with the system: it counts as the stable channel,
    // and a browser folder of its own is not something it has.
    if (!browserExecutableFolder.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // releaseChannels is a bit set; without the stable bit no engine matches.
    if (!(options.releaseChannels & COREWEBVIEW2_RELEASE_CHANNELS_STABLE)) {
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    *version = EngineVersion();
    return S_OK;
  }

  // Checks the folder and the engine at once and returns their failure directly; the environment
  // is made in a posted task and is only reported through `handler`.
  HRESULT CreateEnvironment(
      const std::u16string& browserExecutableFolder, const std::u16string& userDataFolder,
      const LoaderOptions& options,
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler) override {
    if (userDataFolder.empty()) return E_INVALIDARG;
    std::u16string version;
    HRESULT found = GetVersion(browserExecutableFolder, options, &version);
    if (FAILED(found)) return found;
    // The host's native form of the folder keys the context map, so environments on the same
    // folder share one web context.
    std::string folder = Host().nativePath(userDataFolder);
    std::u16string language = options.language;
    Post([handler, folder, userDataFolder, version, language] {
      // The browser makes its profile folder as it starts.
      if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        handler->Invoke(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
        return;
      }
      // Reuses the folder's running context if there is one, in which case `language` has no
      // effect.
      WebKitWebContext* context = ContextForFolder(folder, language);
      CorventaTraceStart("web context made");
      auto environment = Make<EnvironmentImpl>(folder, userDataFolder, version, context);
      handler->Invoke(S_OK, environment.Get());
    });
    return S_OK;
  }
};

// With the start trace on: the first of each step of the first page's load,
// seen from WebKit's signals (hooks, so the view's own handlers are left as
// they are).
gboolean TraceDecision(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  // Each flag is set at most once per process, so only the first decision of each type is traced,
  // whichever view makes it.
  static bool navigation = false, response = false;
  // With fewer than three values there is no decision type to read, and the hook stays.
  if (count < 3) return TRUE;
  auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !navigation) {
    navigation = true;
    CorventaTraceStart("first navigation decision");
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && !response) {
    response = true;
    CorventaTraceStart("first response decision");
  }
  // Returning FALSE removes the hook once both kinds have been seen.
  return !(navigation && response);
}

gboolean TraceLoad(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  static bool seen[4] = {};
  if (count < 2) return TRUE;
  // The load event indexes kNames: started 0, redirected 1, committed 2, finished 3.
  int event = g_value_get_enum(&values[1]);
  static const char* const kNames[] = {"first load started", "first load redirected",
                                       "first load committed", "first load finished"};
  if (event >= 0 && event < 4 && !seen[event]) {
    seen[event] = true;
    CorventaTraceStart(kNames[event]);
  }
  // The hook stays until the first finished load.
  return !seen[WEBKIT_LOAD_FINISHED];
}

gboolean TraceWebProcess(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  CorventaTraceStart("first web process launching");
  // Returning FALSE means the hook runs only for the first launch.
  return FALSE;
}

void TraceStartSteps() {
  // With a negative reference no hooks are added.
  if (CorventaTraceReference() < 0) return;
  // The signals exist once the class does.
  gpointer contextType = g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT);
  g_signal_add_emission_hook(g_signal_lookup("initialize-web-extensions", WEBKIT_TYPE_WEB_CONTEXT),
                             0, TraceWebProcess, nullptr, nullptr);
  g_type_class_unref(contextType);
  gpointer type = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                             TraceDecision, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, TraceLoad,
                             nullptr, nullptr);
  g_type_class_unref(type);
}

}  // namespace

// This is a read-only view of the host that CorventaCreateWebKitRuntime stored.
const ModuleHost& Host() {
  return MutableHost();
}

// Hands a task to the host's post callback; environments and controllers reach their handlers this
// way.
void Post(std::function<void()> task) {
  Host().post(std::move(task));
}

std::string Utf8(std::u16string_view text) {
  glong written = 0;
  gchar* converted = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                                     static_cast<glong>(text.size()), nullptr, &written, nullptr);
  if (!converted) return Host().nativePath(text);  // unpaired surrogates: replaced
  std::string out(converted, static_cast<size_t>(written));
  g_free(converted);
  return out;
}

// Invalid UTF-8 gives an empty string rather than a partial one.
std::u16string Utf16(std::string_view text) {
  glong written = 0;
  gunichar2* converted =
      g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &written, nullptr);
  if (!converted) return std::u16string();
  std::u16string out(reinterpret_cast<const char16_t*>(converted), static_cast<size_t>(written));
  g_free(converted);
  return out;
}

// A null pointer gives an empty string.
std::u16string Utf16(const char* text) {
  return text ? Utf16(std::string_view(text)) : u"";
}

namespace {

// Set on a context's object data once its network process has ended.
constexpr char kBrowserGoneKey[] = "corventa-browser-gone";

// The web context of each folder whose browser is running.
std::map<std::string, WebKitWebContext*>& Contexts() {
  // Never destroyed. Each entry holds the reference made in ContextForFolder until BrowserGone
  // drops it.
  static auto* contexts = new std::map<std::string, WebKitWebContext*>();
  return *contexts;
}

// The browser of `folder` is gone with its network process. Its views hear
// it, and the next environment on the folder gets a new context: one that
// tells a new network process the proxy and the certificates to trust.
void BrowserGone(const std::string& folder, WebKitWebContext* context, int pid) {
  std::fprintf(stderr, "browser of %s: network process %d ended; its views report it\n",
               folder.c_str(), pid);
  // Set first, so CreateCoreWebView2Controller refuses new views on this context from here on.
  g_object_set_data(G_OBJECT(context), kBrowserGoneKey, GINT_TO_POINTER(1));
  // Each live view of the context reports the exit; BrowserExited ignores a second call.
  for (WebKitWebView* view : ViewsOfContext(context)) {
    if (WebViewImpl* webView = WebViewFor(view)) webView->BrowserExited();
  }
  auto found = Contexts().find(folder);
  // Erased only if the entry is still this context, so a newer context made for the folder is left
  // alone.
  if (found != Contexts().end() && found->second == context) {
    Contexts().erase(found);
    g_object_unref(context);  // environments and views still hold theirs
  }
}

}  // namespace

bool BrowserIsGone(WebKitWebContext* context) {
  return g_object_get_data(G_OBJECT(context), kBrowserGoneKey) != nullptr;
}

// One context per folder: a later call returns the first context unchanged, whatever language it
// passes. Data and cache go under the folder, and cookies go in an SQLite file that also
// identifies the network process to watch.
WebKitWebContext* ContextForFolder(const std::string& folder, const std::u16string& language) {
  auto found = Contexts().find(folder);
  if (found != Contexts().end()) return found->second;

  std::string data = folder + "/data";
  std::string cache = folder + "/cache";
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr));
  // Certificate errors are never waved through.
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  std::string cookies = folder + "/cookies.sqlite";
  // Repaired before WebKit opens it for the persistent storage set next.
  RepairCookieStore(cookies);
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  if (!language.empty()) {
    std::string tag = Utf8(language);
    // A single preferred language, in the null-terminated list WebKit takes.
    const gchar* languages[] = {tag.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
  }
  ApplyRouting(manager, context);
  WatchDownloads(context);
  // Captures the raw context; the map entry's reference keeps it alive until the callback runs
  // BrowserGone.
  WatchNetworkProcess(cookies, [context, folder](int pid) { BrowserGone(folder, context, pid); });
  Contexts().emplace(folder, context);
  return context;
}

// --- Environment -----------------------------------------------------------------

EnvironmentImpl::EnvironmentImpl(std::string folder, std::u16string userDataFolder,
                                 std::u16string version, WebKitWebContext* context)
    : folder_(std::move(folder)),
      userDataFolder_(std::move(userDataFolder)),
      version_(std::move(version)),
      context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))) {}

// Releases the reference taken in the constructor, so the context outlives its map entry while
// environments remain.
EnvironmentImpl::~EnvironmentImpl() {
  g_object_unref(context_);
}

HRESULT EnvironmentImpl::CreateCoreWebView2Controller(
    HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  // A context whose browser has gone makes no more views; the host needs a new environment, which
  // gets a new context.
  if (BrowserIsGone(context_)) return kInvalidState;
  if (!parentWindow || !Host().containerForWindow(parentWindow)) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  }
  ComPtr<EnvironmentImpl> self(this);
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
  // The task holds the environment and the handler until it runs.
  Post([self, parentWindow, held] {
    // The window may have gone meanwhile.
    auto* container = static_cast<GtkWidget*>(Host().containerForWindow(parentWindow));
    if (!container) {
      held->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
      return;
    }
    auto controller = Make<ControllerImpl>(self, parentWindow, container);
    CorventaTraceStart("web view made");
    held->Invoke(S_OK, controller.Get());
  });
  return S_OK;
}

HRESULT EnvironmentImpl::get_BrowserVersionString(LPWSTR* versionInfo) {
  return CopyOut(version_, versionInfo);
}

}  // namespace platform::webview2::webkit

extern "C" __attribute__((visibility("default"))) platform::webview2::RuntimeBackend*
CorventaCreateWebKitRuntime(const platform::webview2::webkit::ModuleHost* host) {
  // Every host callback used here must be present, or no runtime is made.
  if (!host || !host->post || !host->containerForWindow || !host->nativePath || !host->widePath) {
    return nullptr;
  }
  // The host is copied in before tracing or any runtime call reads it.
  platform::webview2::webkit::MutableHost() = *host;
  platform::webview2::webkit::TraceStartSteps();
  return new platform::webview2::webkit::WebKitRuntime();
}
