// A download asks the host first: WebKit's decide-destination is held (the
// handler returns TRUE) while DownloadStarting is raised on the window thread,
// then the download is cancelled or given the path the host chose.
#include "platform/webview2/webkit/downloads.h"
#include "platform/webview2/webkit/file_name.h"

#include "platform/webview2/webkit/web_view.h"

namespace platform::webview2::webkit {
namespace {

class DownloadOperationImpl : public RuntimeClass<ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperationImpl(WebKitDownload* download)
      : download_(WEBKIT_DOWNLOAD(g_object_ref(download))) {
    // Where the file comes from: after a redirect, the answer's URL, not the
    // one first asked for.
    WebKitURIResponse* response = webkit_download_get_response(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (response && webkit_uri_response_get_uri(response)) {
      uri_ = Utf16(webkit_uri_response_get_uri(response));
    } else {
      uri_ = Utf16(request ? webkit_uri_request_get_uri(request) : nullptr);
    }
    g_signal_connect(download_, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                       static_cast<DownloadOperationImpl*>(data)->done_ = true;
                     }),
                     this);
    g_signal_connect(download_, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
                       static_cast<DownloadOperationImpl*>(data)->failed_ = true;
                     }),
                     this);
  }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mimeType) override {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    return CopyOut(Utf16(response ? webkit_uri_response_get_mime_type(response) : nullptr),
                   mimeType);
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* total) override {
    if (!total) return E_POINTER;
    WebKitURIResponse* response = webkit_download_get_response(download_);
    *total = response ? static_cast<INT64>(webkit_uri_response_get_content_length(response)) : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* received) override {
    if (!received) return E_POINTER;
    *received = static_cast<INT64>(webkit_download_get_received_data_length(download_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    const gchar* destination = webkit_download_get_destination(download_);
    std::u16string out;
    if (destination) {
      gchar* file = g_filename_from_uri(destination, nullptr, nullptr);
      out = Host().widePath(file ? file : destination);
      g_free(file);
    }
    return CopyOut(out, path);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
    if (!state) return E_POINTER;
    *state = failed_ ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED
             : done_ ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED
                     : COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    if (!done_ && !failed_) webkit_download_cancel(download_);
    return S_OK;
  }

 private:
  ~DownloadOperationImpl() override {
    g_signal_handlers_disconnect_by_data(download_, this);
    g_object_unref(download_);
  }
  WebKitDownload* download_;
  std::u16string uri_;
  bool done_ = false;
  bool failed_ = false;
};

class DownloadStartingArgs : public DeferrableArgs<ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs(WebKitDownload* download, std::u16string suggestedPath)
      : download_(WEBKIT_DOWNLOAD(g_object_ref(download))),
        operation_(Make<DownloadOperationImpl>(download)),
        resultFilePath_(std::move(suggestedPath)) {}

  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    if (!operation) return E_POINTER;
    *operation = ComPtr<ICoreWebView2DownloadOperation>(operation_).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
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
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled ? TRUE : FALSE;
    return S_OK;
  }

 protected:
  void Finish() override {
    std::string path = Host().nativePath(resultFilePath_);
    if (cancel_ || !g_path_is_absolute(path.c_str())) {
      webkit_download_cancel(download_);
      return;
    }
    // The host's Save dialog already asked before overwriting.
    webkit_download_set_allow_overwrite(download_, TRUE);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download_, uri ? uri : path.c_str());
    g_free(uri);
  }

 private:
  ~DownloadStartingArgs() override { g_object_unref(download_); }
  WebKitDownload* download_;
  ComPtr<DownloadOperationImpl> operation_;
  std::u16string resultFilePath_;
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
};

std::string DownloadFolder() {
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer) {
  WebViewImpl* owner = WebViewFor(webkit_download_get_web_view(download));
  if (!owner || owner->closed()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  std::string name = FitFileName(suggestedName ? suggestedName : "");
  // The suggestion is a file name; the host takes the name part of a path.
  std::string suggested = DownloadFolder() + "/" + name;
  auto args = Make<DownloadStartingArgs>(download, Host().widePath(suggested));
  ComPtr<WebViewImpl> view(owner);
  Post([view, args] {
    if (!view->closed()) {
      for (const auto& handler : view->downloadStarting.Snapshot()) {
        handler->Invoke(view.Get(), args.Get());
      }
    } else {
      args->put_Cancel(TRUE);
    }
    args->HandlersReturned();
  });
  return TRUE;  // the destination is set once the host has decided
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

}  // namespace

void WatchDownloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

}  // namespace platform::webview2::webkit
