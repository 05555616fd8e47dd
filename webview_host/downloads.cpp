#include "webview_host/downloads.h"

#include "webview_host/state.h"

// First version: every download is cancelled and hidden from the runtime's
// own download UI, so nothing is written. Saving through the Save dialog is
// built on top of this.

HRESULT OnDownloadStarting(const std::weak_ptr<State>&, const std::weak_ptr<View>&,
                           ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
  if (!args) return S_OK;
  args->put_Cancel(TRUE);
  args->put_Handled(TRUE);
  return S_OK;
}
