// Watching the network process of a web context. WebKitGTK 4.1 says nothing
// when it ends: pages stay, the next load starts a new one, and that one
// has lost what the context told the old one (per-host certificate trust).
// For the host that is the browser process exiting, as the whole profile's
// networking went with it.
#pragma once

#include <functional>
#include <string>

namespace platform::webview2::webkit {

// Finds the network process that holds `cookieFile` open (a child of this
// process: each web context starts its own when it first loads) and calls
// `ended` once, on the window thread's main loop, when it is gone. Polls for
// the process until it has started, then waits on it without polling.
void WatchNetworkProcess(const std::string& cookieFile, std::function<void(int pid)> ended);

}  // namespace platform::webview2::webkit
