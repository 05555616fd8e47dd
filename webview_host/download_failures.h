// A download the user saved through the Save dialog is watched to its end.
// When it stops for any reason but the user's (or the browser's shutdown),
// the file it left half-written is removed, one line goes to standard error
// and a message box tells the user which file was not saved and why, in
// their language. A completed download needs nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/webview2/webview2.h"

namespace corventa {

struct State;
struct View;

// Watches `operation`, whose file goes to `chosenPath`. Call it before the
// runtime is let go on with the download: whether a file is already there
// decides whether a failed download may remove it. The handler holds weak
// references only: with the view closed or the host shut down, the file is
// still cleaned up but nothing is shown.
void WatchSavedDownload(const std::weak_ptr<State>& weakState, const std::weak_ptr<View>& weakView,
                        ICoreWebView2DownloadOperation* operation,
                        const std::u16string& chosenPath);

}  // namespace corventa
