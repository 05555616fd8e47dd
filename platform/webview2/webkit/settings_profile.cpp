// A web view's settings and its profile (clearing browsing data).
#include "platform/linux/hardware_gl.h"
#include "platform/webview2/core/profile.h"
#include "platform/webview2/webkit/web_view.h"

namespace platform::webview2::webkit {

// Script, developer tools and context menus map to WebKit; the other settings
// have no WebKit counterpart the host relies on and are kept as values only.
void ApplySettingsTo(const SettingsValues& values, WebKitWebView* view) {
  WebKitSettings* webkit = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(webkit, values.isScriptEnabled);
  webkit_settings_set_enable_developer_extras(webkit, values.areDevToolsEnabled);
  // The host decides about every new window, timer-started ones included.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit, TRUE);
  webkit_settings_set_user_agent_with_application_details(webkit, Host().productName.c_str(),
                                                          Host().productVersion.c_str());
  // WebKit's compositing through CPU-rasterised GL costs the web process
  // about a third of a second before the first page is painted, for pictures
  // no better than its own CPU painting; WebGL stays available either way.
  if (!platform::linux_gl::HasHardwareGl()) {
    webkit_settings_set_hardware_acceleration_policy(webkit,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

// --- Profile -----------------------------------------------------------------------

namespace {

struct KindMapping {
  COREWEBVIEW2_BROWSING_DATA_KINDS kind;
  int types;  // WebKitWebsiteDataTypes; 0: a store WebKit does not have
};

constexpr int kDomStorage =
    WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES |
    WEBKIT_WEBSITE_DATA_DOM_CACHE | WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS;
constexpr int kSite = kDomStorage | WEBKIT_WEBSITE_DATA_COOKIES;
constexpr int kProfile = WEBKIT_WEBSITE_DATA_ALL;

constexpr KindMapping kKinds[] = {
    {COREWEBVIEW2_BROWSING_DATA_KINDS_FILE_SYSTEMS, 0},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_INDEXED_DB, WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_WEB_SQL, 0},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE, WEBKIT_WEBSITE_DATA_DOM_CACHE},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_DOM_STORAGE, kDomStorage},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES, WEBKIT_WEBSITE_DATA_COOKIES},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_SITE, kSite},
    // The disk cache goes with the memory cache, or a cleared page would
    // still come from memory.
    {COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE,
     WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_DOWNLOAD_HISTORY, 0},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_GENERAL_AUTOFILL, 0},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_PASSWORD_AUTOSAVE, 0},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_BROWSING_HISTORY, 0},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_SETTINGS, 0},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE, kProfile},
    {COREWEBVIEW2_BROWSING_DATA_KINDS_SERVICE_WORKERS,
     WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS},
};

struct ClearCall {
  ComPtr<ICoreWebView2ClearBrowsingDataCompletedHandler> handler;
  WebKitWebsiteDataTypes types;
  WebKitWebContext* context;
  HRESULT outcome = S_OK;
  int waiting = 0;
};

void Report(std::unique_ptr<ClearCall> call) {
  auto handler = call->handler;
  HRESULT outcome = call->outcome;
  Post([handler, outcome] {
    if (handler) handler->Invoke(outcome);
  });
}

void Answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<ClearCall*>(data);
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value) g_object_unref(value);
  if (--call->waiting == 0) Report(std::unique_ptr<ClearCall>(call));
}

void Fetched(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ClearCall> call(static_cast<ClearCall*>(data));
  GList* left = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                         result, nullptr);
  g_list_free_full(left, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  // The web processes drop their memory caches on a message of their own; a
  // script run in each page comes after it, so its answer means they have.
  std::vector<WebKitWebView*> views = ViewsOfContext(call->context);
  if (views.empty() || !(call->types & WEBKIT_WEBSITE_DATA_MEMORY_CACHE)) {
    Report(std::move(call));
    return;
  }
  call->waiting = static_cast<int>(views.size());
  ClearCall* pending = call.release();
  for (WebKitWebView* view : views) {
    webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, nullptr, Answered,
                                        pending);
  }
}

void Cleared(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ClearCall> call(static_cast<ClearCall*>(data));
  GError* error = nullptr;
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
  gboolean ok = webkit_website_data_manager_clear_finish(manager, result, &error);
  if (error) g_error_free(error);
  if (!ok) {
    call->outcome = E_FAIL;
    Report(std::move(call));
    return;
  }
  // WebKit reports the clearing before every process has dropped what it
  // held; a fetch of the same kinds goes through the network process after
  // it, so its answer means the stores are done. A web process may still
  // answer from its memory cache for a moment after that.
  WebKitWebsiteDataTypes types = call->types;
  webkit_website_data_manager_fetch(manager, types, nullptr, Fetched, call.release());
}

class ProfileImpl : public Profile {
 public:
  explicit ProfileImpl(ComPtr<EnvironmentImpl> environment)
      : environment_(std::move(environment)) {}

  HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* value) override {
    return CopyOut(environment_->userDataFolder(), value);
  }

  HRESULT STDMETHODCALLTYPE
  ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds,
                    ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    int remaining = dataKinds;
    int types = 0;
    for (const auto& mapping : kKinds) {
      if (!(dataKinds & mapping.kind)) continue;
      types |= mapping.types;
      remaining &= ~static_cast<int>(mapping.kind);
    }
    if (remaining != 0 || dataKinds == 0) return E_INVALIDARG;
    ComPtr<ICoreWebView2ClearBrowsingDataCompletedHandler> held(handler);
    if (types == 0) {
      // Kinds this engine keeps no store for are cleared by definition.
      Post([held] {
        if (held) held->Invoke(S_OK);
      });
      return S_OK;
    }
    if (types & WEBKIT_WEBSITE_DATA_MEMORY_CACHE) {
      // The web processes' memory caches too, not only the stores on disk.
      webkit_web_context_clear_cache(environment_->context());
    }
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(environment_->context());
    webkit_website_data_manager_clear(
        manager, static_cast<WebKitWebsiteDataTypes>(types), 0, nullptr, Cleared,
        new ClearCall{held, static_cast<WebKitWebsiteDataTypes>(types), environment_->context()});
    return S_OK;
  }

 private:
  ComPtr<EnvironmentImpl> environment_;
};

}  // namespace

ComPtr<ICoreWebView2Profile> MakeProfile(EnvironmentImpl* environment) {
  return Make<ProfileImpl>(ComPtr<EnvironmentImpl>(environment));
}

}  // namespace platform::webview2::webkit
