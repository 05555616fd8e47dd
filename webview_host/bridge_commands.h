// The work of each bridge command. HandleBridgeCall calls exactly one of
// these with a strong reference to a live State, waits for it to return
// (modal prompts included) and then replies success.
#pragma once

#include <memory>

#include "webview_host/state.h"

namespace corventa {

void CommandInitialize(const std::shared_ptr<State>& state);      // "initialize"
void CommandReload(const std::shared_ptr<State>& state);          // "reload"
void CommandRepairCache(const std::shared_ptr<State>& state);     // "repairCache"
void CommandBack(const std::shared_ptr<State>& state);            // "back"
void CommandForward(const std::shared_ptr<State>& state);         // "forward"
void CommandOpenInBrowser(const std::shared_ptr<State>& state);   // "openInBrowser"
void CommandInstallRuntime(const std::shared_ptr<State>& state);  // "installRuntime"

}  // namespace corventa
