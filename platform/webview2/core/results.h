// Results both browser runtimes answer alike.
#pragma once

#include <functional>

#include "platform/webview2/webview2.h"

namespace platform::webview2 {

// Calls on a closed controller or web view, or on an event already acted on,
// fail with this.
inline constexpr HRESULT kInvalidState = HRESULT_FROM_WIN32(4317);  // ERROR_INVALID_STATE

// Runs a task later on the window thread, never inside the caller: how a
// runtime hands the COM objects its queue.
using PostToWindowThread = void (*)(std::function<void()> task);

}  // namespace platform::webview2
