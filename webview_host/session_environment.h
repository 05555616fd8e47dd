// Starting the embedded browser: the per-user data folder, the refusal of
// browser-override variables, the probe for a stable runtime and the
// creation of the browser environment, which then hands over to the main
// view.
//
// Outcomes reach the UI as phases: "loading" while the environment is being
// created, "runtimeMissing" when no usable stable runtime is installed,
// "failed" otherwise. None is final: a later "initialize" or "reload" runs
// the whole sequence again.
#pragma once

#include <memory>
#include <string>

#include "platform/webview2/webview2.h"
#include "webview_host/state.h"

namespace corventa {

// The variables under which the browser is not started, in the order tested:
// each would point the runtime at another browser, other arguments or another
// profile than the ones this program vouches for.
inline constexpr const char16_t* OverrideVariables[] = {
    u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
    u"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
    u"WEBVIEW2_USER_DATA_FOLDER",
};

// The local application data folder followed by "\Corventa", created with any
// missing parents; an existing folder is accepted. Empty when the known
// folder cannot be found or the folder cannot be created.
std::u16string ResolveDataRoot();

// Starts the session ("initialize", and "reload" without a main web view).
//  - Nothing happens while a start is under way: an environment creation is
//    outstanding, or the main view's controller has not arrived yet (a second
//    start would build a second browser and leak the first).
//  - A main view that is up is navigated back to the application origin;
//    when it refuses at once (its browser process has gone), "failed".
//  - Otherwise: data folder, override variables, stable-only options, the
//    probe, "loading", and the environment creation.
void InitializeSession(const std::shared_ptr<State>& state);

// Completion of the environment creation. Stores the environment and creates
// the main view, or reports "failed"; ignored once the State is gone or shut
// down (the environment is then released with the call).
HRESULT OnEnvironmentCreated(const std::weak_ptr<State>& weakState, HRESULT result,
                             ICoreWebView2Environment* environment);

}  // namespace corventa
