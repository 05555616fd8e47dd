// The bridge channel between the host and the UI library.
#pragma once

#include <memory>

#include "platform/toolkit/method_channel.h"
#include "platform/toolkit/method_result.h"
#include "platform/toolkit/standard_codec.h"
#include "protocol/bridge_protocol.h"
#include "webview_host/state.h"

namespace corventa {

// Handles one command from the UI on the bridge channel (bridge::kChannel)
// and answers it exactly once. `weakState` is the handler's only reference
// to the session: when it is gone or no longer alive the call gets the error
// "closed". The seven command names are matched byte for byte; any other
// name gets "not implemented". The arguments are never read.
void HandleBridgeCall(const std::weak_ptr<State>& weakState, const toolkit::MethodCall& call,
                      std::unique_ptr<toolkit::MethodResult> result);

}  // namespace corventa
