// CreateUri's test hooks (uri_control.h), as CreateUri calls them. Internal to
// the Win32 stand-in.
#pragma once

#include <string_view>

#include "platform/win32/uri.h"

namespace platform::uri {

// Appends `url` to the record file when recording is on (uri_control.h).
void RecordCreateUriInput(std::u16string_view url);

// True while a replay is on: then *result holds what CreateUri returns and
// *uri the recorded URI object (null when the recorded CreateUri failed).
bool ReplayCreateUriFor(std::u16string_view url, IUri** uri, HRESULT* result);

}  // namespace platform::uri
