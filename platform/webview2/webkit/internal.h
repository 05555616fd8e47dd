// Shared by the WebKit runtime's sources; nothing outside the module sees it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/webview2/core/deferral.h"
#include "platform/webview2/core/event_args.h"
#include "platform/webview2/core/handler_list.h"
#include "platform/webview2/core/results.h"
#include "platform/webview2/webkit/module_host.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2::webkit {

const ModuleHost& Host();
// Runs `task` later on the window thread, never inside the caller.
void Post(std::function<void()> task);

std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);
std::u16string Utf16(const char* text);  // null is empty

class EnvironmentImpl;
class WebViewImpl;

// The web context of a profile folder: one per folder while its browser
// runs, as a browser process outlives the environments made on it. Once its
// network process has ended the browser is gone, and the folder gets a new
// one.
WebKitWebContext* ContextForFolder(const std::string& folder, const std::u16string& language);
bool BrowserIsGone(WebKitWebContext* context);
// The web view object behind a WebKit view, or null (a parked pop-up).
WebViewImpl* WebViewFor(WebKitWebView* view);

}  // namespace platform::webview2::webkit
