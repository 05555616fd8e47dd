// Downloads: WebKit's download signals raised as DownloadStarting on the web
// view that started them, and their end (finished, or failed and why) as the
// download operation's StateChanged.
#pragma once

#include "platform/webview2/webkit/internal.h"

namespace platform::webview2::webkit {

// Connects the context's downloads to their web views.
void WatchDownloads(WebKitWebContext* context);

}  // namespace platform::webview2::webkit
