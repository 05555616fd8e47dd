// The profile's cookie store, checked before the browser opens it. WebKit
// cannot use a damaged store and says nothing: every cookie set afterwards is
// lost (the person is signed out at every start), and clearing the cache
// leaves the store as it is.
#pragma once

#include <string>

namespace platform::webview2::webkit {

// A store that SQLite cannot open or that fails its integrity check is
// removed with its journal files, so that WebKit makes a new one; one line on
// standard error names it. A missing or healthy store is left alone.
void RepairCookieStore(const std::string& file);

}  // namespace platform::webview2::webkit
