// Downloads: WebKit's download signals raised as DownloadStarting on the web
// view that started them.
#pragma once

#include "platform/webview2/webkit/internal.h"

namespace platform::webview2::webkit {

// Connects the context's downloads to their web views.
void WatchDownloads(WebKitWebContext* context);

}  // namespace platform::webview2::webkit
