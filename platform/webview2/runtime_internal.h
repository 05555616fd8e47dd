// Shared by the simulated runtime's sources; not for the host or tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/webview2/runtime_control.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

// Copies `text` into a CoTaskMemAlloc'd, null-terminated string for a getter.
HRESULT CopyOut(std::u16string_view text, LPWSTR* out);

// Whether the installed runtime offers an optional interface.
bool IsOffered(OptionalInterface which);

}  // namespace platform::webview2
