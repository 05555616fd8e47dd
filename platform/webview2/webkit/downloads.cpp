// A download asks the host first: WebKit's decide-destination is held (the
// handler returns TRUE) while DownloadStarting is raised on the window thread,
// then the download is cancelled or given the path the host chose.
#include "platform/webview2/webkit/downloads.h"
#include "platform/webview2/webkit/file_name.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/webview2/core/download_operation.h"
#include "platform/webview2/core/download_starting_args.h"
#include "platform/webview2/webkit/web_view.h"

namespace platform::webview2::webkit {
namespace {

// WebKit reports a file it could not open or write as a destination error
// whose message ends with the system's text for the errno ("Error opening
// file “…”: Permission denied"); that text, in this process's locale, is all
// that is left of the cause.
COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON DestinationReason(const char* message) {
  for (int error : {EACCES, EPERM, EROFS, ENOSPC, EDQUOT, ENAMETOOLONG, EFBIG}) {
    if (message && g_str_has_suffix(message, g_strerror(error)))
      return InterruptReasonForFileError(error);
  }
  return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
}

// A blob download whose file cannot be opened ends as a cancelled load, as
// if someone had cancelled it. Trying to create the file ourselves tells the
// cause; a file made by the try is removed at once.
COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON UnaskedCancelReason(WebKitDownload* download) {
  const gchar* destination = webkit_download_get_destination(download);
  if (!destination) return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
  gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
  std::string file = path ? path : destination;
  g_free(path);
  const int fd = g_open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    // A file already there was the user's choice to replace: not the cause.
    return errno == EEXIST ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED
                           : InterruptReasonForFileError(errno);
  }
  close(fd);
  g_unlink(file.c_str());
  // The file could be written: the transfer itself was dropped.
  return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
}

// Why WebKit gave up on a download, as the runtime it stands in for says it.
COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON ReasonFor(const GError* error) {
  if (!error) return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
  if (error->domain == WEBKIT_DOWNLOAD_ERROR) {
    switch (error->code) {
      case WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER:
        return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
      case WEBKIT_DOWNLOAD_ERROR_NETWORK:
        return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
      default:
        return DestinationReason(error->message);
    }
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_PERMISSION_DENIED:
      case G_IO_ERROR_READ_ONLY:
        return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED;
      case G_IO_ERROR_NO_SPACE:
        return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE;
      case G_IO_ERROR_FILENAME_TOO_LONG:
        return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG;
      case G_IO_ERROR_CANCELLED:
        return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
      case G_IO_ERROR_TIMED_OUT:
        return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT;
      case G_IO_ERROR_CONNECTION_CLOSED:  // also BROKEN_PIPE
        return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED;
      default:  // G_IO_ERROR_NOT_FOUND (the folder is gone), NOT_DIRECTORY...
        return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code == WEBKIT_NETWORK_ERROR_CANCELLED
               ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED
               : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
  }
  if (error->domain == WEBKIT_POLICY_ERROR) {
    return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED;
  }
  return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
}

// One WebKit download. WebKit raises "failed" (then "finished") or
// "finished" alone; the first of them ends the operation, which then raises
// StateChanged on the window thread. It keeps itself alive until then, so
// the host's handlers are there when the download ends.
class DownloadOperationImpl : public DownloadOperation {
 public:
  explicit DownloadOperationImpl(WebKitDownload* download)
      : DownloadOperation(Post), download_(WEBKIT_DOWNLOAD(g_object_ref(download))) {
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
                       static_cast<DownloadOperationImpl*>(data)->End(
                           COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
                           COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
                     }),
                     this);
    g_signal_connect(download_, "failed",
                     G_CALLBACK(+[](WebKitDownload* download, GError* error, gpointer data) {
                       auto* self = static_cast<DownloadOperationImpl*>(data);
                       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = ReasonFor(error);
                       // Cancelled, yet nobody here asked for it: WebKit gave up.
                       if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED &&
                           !self->cancelAsked_) {
                         reason = UnaskedCancelReason(download);
                       }
                       self->End(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, reason);
                     }),
                     this);
  }

  // Called once, right after creation.
  void KeepUntilEnd() { keepAlive_ = this; }
  // The host cancels the download (or it is refused) before WebKit is told.
  void CancelAsked() { cancelAsked_ = true; }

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
  HRESULT STDMETHODCALLTYPE Cancel() override {
    if (!inProgress()) return S_OK;
    cancelAsked_ = true;
    webkit_download_cancel(download_);
    return S_OK;
  }

 protected:
  // From here the queued StateChanged holds it, and then whoever the host
  // handed it to.
  void Ended() override { keepAlive_.Reset(); }

 private:
  ~DownloadOperationImpl() override {
    g_signal_handlers_disconnect_by_data(download_, this);
    g_object_unref(download_);
  }

  WebKitDownload* download_;
  std::u16string uri_;
  ComPtr<DownloadOperationImpl> keepAlive_;
  bool cancelAsked_ = false;
};

// Once the host has answered, WebKit is told where the file goes, or the
// download is cancelled.
class WebKitDownloadStartingArgs : public DownloadStartingArgs {
 public:
  WebKitDownloadStartingArgs(WebKitDownload* download, std::u16string suggestedPath)
      : WebKitDownloadStartingArgs(download, Make<DownloadOperationImpl>(download),
                                   std::move(suggestedPath)) {}

 protected:
  void Finish() override {
    std::string path = Host().nativePath(resultFilePath());
    if (cancelled() || !g_path_is_absolute(path.c_str())) {
      operation_->CancelAsked();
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
  WebKitDownloadStartingArgs(WebKitDownload* download, ComPtr<DownloadOperationImpl> operation,
                             std::u16string suggestedPath)
      : DownloadStartingArgs(Post, operation.Get(), std::move(suggestedPath)),
        download_(WEBKIT_DOWNLOAD(g_object_ref(download))),
        operation_(std::move(operation)) {
    operation_->KeepUntilEnd();
  }
  ~WebKitDownloadStartingArgs() override { g_object_unref(download_); }

  WebKitDownload* download_;
  ComPtr<DownloadOperationImpl> operation_;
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
  auto args = Make<WebKitDownloadStartingArgs>(download, Host().widePath(suggested));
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
